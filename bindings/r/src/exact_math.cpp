// Results are exact to the last bit: a build that allows value-changing
// optimisation (say, -ffast-math in ~/.R/Makevars) must fail rather than
// give different change points.
#if defined(__FAST_MATH__)
#error "vorbr must not be built with -ffast-math (or -Ofast): its results are exact to the last bit"
#endif
