// A straightforward, unoptimised transcription of the detection method,
// kept beside the tests and benchmarks as the yardstick the engine must
// match bit for bit. Same argument convention as the exported routines.
#pragma once

namespace vorbr_literal {

void iquicksort(const int* n, int* keys, int* idx);
void dquicksort(const int* n, double* keys, int* idx);
void vorbp(const int* n, const double* x, const int* maxseg, const int* ncand, const int* cand,
           int* nchange, int* chpos, double* segcost, double* bestcrit);

}  // namespace vorbr_literal
