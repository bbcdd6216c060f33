// Frame driver of the roughness after Daniel and Weber.
#pragma once

namespace pq {

// Roughness in asper of every frame of 9600 samples, frames every 4800
// samples, of `count` samples of sound pressure in pascal at 48000 Hz. On
// entry *capacity is the number of doubles `out` holds; once the frame count
// F is known and fits, *capacity receives F. Returns F, or
//   DW_ERR_TOO_SHORT  fewer samples than one frame;
//   DW_ERR_CAPACITY   F exceeds *capacity (nothing allocated, *capacity kept);
//   DW_ERR_NO_MEMORY  an allocation, plan or transform failed;
//   DW_ERR_NUMERICAL  an intermediate value that must be finite is not.
// After a failure inside the frame loop the frames already done stay in out.
int dw_roughness_frames(const double *signal, int count, double *out, int *capacity);

}  // namespace pq
