/* Force-included (-include) into every C and C++ file of the portable
   preview and its libraries, so that the program needs no glibc newer than
   2.17.
   GCC 10's libstdc++ headers call glibc 2.30's clock-taking waits inline
   when the glibc they are built on has them; without them they wait on the
   realtime clock as before. */
#ifdef __cplusplus
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif
/* glibc 2.27 and 2.29 gave these functions new versions that only drop the
   old error handling (errno and matherr): where both exist, the old version
   wraps the same code, so a value is the same bits through either. The old
   versions load on every glibc. */
#if defined(__x86_64__) && defined(__linux__)
__asm__(".symver exp,exp@GLIBC_2.2.5");
__asm__(".symver exp2,exp2@GLIBC_2.2.5");
__asm__(".symver log,log@GLIBC_2.2.5");
__asm__(".symver log2,log2@GLIBC_2.2.5");
__asm__(".symver pow,pow@GLIBC_2.2.5");
__asm__(".symver expf,expf@GLIBC_2.2.5");
__asm__(".symver exp2f,exp2f@GLIBC_2.2.5");
__asm__(".symver logf,logf@GLIBC_2.2.5");
__asm__(".symver log2f,log2f@GLIBC_2.2.5");
__asm__(".symver powf,powf@GLIBC_2.2.5");
#endif
