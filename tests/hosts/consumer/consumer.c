/* Detects the step of a small series through the installed C library. */
#include <stdio.h>
#include <stdlib.h>

#include <vorbr/vorbr_c.h>

int main(void) {
  double x[100];
  /* The first term cycles through 0.0 to 1.0, so the 4.0 added from index 50 onward keeps the two
     halves from overlapping. */
  for (int i = 0; i < 100; ++i) x[i] = (i * 37 % 11) / 10.0 + (i >= 50 ? 4.0 : 0.0);
  /* With a null buffer the call only gives the count, which sizes the array the second call fills.
     Both detections below read that array, so it is freed last. */
  size_t ncand = vorbr_candidates_all(100, NULL, 0);
  int* cand = malloc(ncand * sizeof *cand);
  if (cand == NULL) return 1;
  vorbr_candidates_all(100, cand, ncand);

  vorbr_options options;
  vorbr_options_init(&options);
  options.max_segments = 4;
  vorbr_result* r = NULL;
  vorbr_error err;
  if (vorbr_detect(x, 100, cand, ncand, &options, &r, &err) != VORBR_OK) {
    fprintf(stderr, "vorbr: %s\n", err.message);
    return 1;
  }
  printf("c change points:");
  for (size_t i = 0; i < vorbr_result_change_count(r); ++i)
    printf(" %d", vorbr_result_change_points(r)[i]);
  printf("\n");
  vorbr_result_free(r);

  x[7] = 0.0 / 0.0;
  if (vorbr_detect(x, 100, cand, ncand, &options, &r, &err) != VORBR_OK)
    printf("c error %d: %s\n", err.status, err.message);
  free(cand);
  return 0;
}
