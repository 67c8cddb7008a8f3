// SPDX-License-Identifier: Apache-2.0
/*
 * What an inference type (1 to 12, xdnnNetSetInferenceType) selects, shared
 * by the library, which picks its engine from it, and by every runtime, which
 * picks its back end from it: CPU threads, the GPU, or the extended
 * (accelerator) path.
 *
 * Plain C, like the runtime's contract (xdnn_runtime.h).
 */
#ifndef HUX_PLATFORM_XDNN_INFERENCE_KINDS_H
#define HUX_PLATFORM_XDNN_INFERENCE_KINDS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum XdnnInferenceKind {
  XDNN_KIND_UNKNOWN = 0, /* not an inference type */
  XDNN_KIND_THREADS = 1, /* 1, 2, 3, 4, 10, 12: CPU threads */
  XDNN_KIND_GPU = 2,     /* 5 */
  XDNN_KIND_EXTENDED = 3 /* 6, 7, 8, 9, 11: the accelerator */
} XdnnInferenceKind;

static inline XdnnInferenceKind xdnnInferenceKind(int inferType) {
  switch (inferType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    case 12:
      return XDNN_KIND_THREADS;
    case 5:
      return XDNN_KIND_GPU;
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
      return XDNN_KIND_EXTENDED;
    default:
      return XDNN_KIND_UNKNOWN;
  }
}

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_XDNN_INFERENCE_KINDS_H */
