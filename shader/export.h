// Export control: everything in the library is hidden unless marked here.
// C linkage and the default calling convention give undecorated names on
// every platform (the Windows builds also list them in a module definition).
#ifndef GLINTWORK_SHADER_EXPORT_H
#define GLINTWORK_SHADER_EXPORT_H

#if defined(_WIN32)
#define GLINTWORK_EXPORT extern "C" __declspec(dllexport)
#else
#define GLINTWORK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif
