// Export control: everything in the library is hidden unless marked here.
// C linkage and the default calling convention give undecorated names on
// every platform (the Windows builds also list them in a module definition).
#ifndef GLINTWORK_EXPORT_H
#define GLINTWORK_EXPORT_H

#if defined(_WIN32)
#define GLINTWORK_EXPORT_ATTRIBUTE __declspec(dllexport)
#else
#define GLINTWORK_EXPORT_ATTRIBUTE __attribute__((visibility("default")))
#endif
// The declarations in glintwork.h carry the same attribute, so that no
// definition adds dllexport to a plain declaration: clang warns about that,
// and Microsoft's compiler need not accept it.
#define GLINTWORK_EXPORT extern "C" GLINTWORK_EXPORT_ATTRIBUTE

#endif
