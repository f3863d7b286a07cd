#pragma once

// Marks a function of the engine's flat C interface. Everything else in
// libtandrel is hidden.
#ifdef __cplusplus
#define TANDREL_EXTERN_C extern "C"
#else
#define TANDREL_EXTERN_C
#endif

#define TANDREL_EXPORT TANDREL_EXTERN_C __attribute__((visibility("default")))
