// A fixed number of calls of one path, for callgrind to count: the counted
// loop is measure_calls alone (run it with --toggle-collect=measure_calls),
// after a first call outside it has bound every slot.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_support.h"
#include "binding/entry_slots.h"
#include "binding/stubs.h"

namespace {

enum class Variant { library, baseline, stub, direct };

// Everything one call needs. The surface holds pointers into itself, so main fills it in place and
// passes the job by pointer.
struct Job {
    Variant variant;
    bench::Surface surface;
    Color result;
};

// The switch and the library() access are counted with each call, but they are the same kind of
// small cost for all four variants.
void one_call(Job* job) {
    const bench::Library& lib = bench::library();
    switch (job->variant) {
        case Variant::library:
            lib.glintwork(&job->result, &job->surface.state, &job->surface.params);
            break;
        case Variant::baseline:
            bench::baseline_glintwork(lib.direct, &job->result, &job->surface.state,
                                      &job->surface.params);
            break;
        case Variant::stub:
            // Stored in the result, so that main prints something these calls produced; the
            // luminance variants use the path only to fill the surface.
            job->result.r = stub::mi_luminance(&job->surface.state, &job->result);
            break;
        case Variant::direct:
            job->result.r = lib.direct.mi_luminance(&job->surface.state, &job->result);
            break;
    }
}

}  // namespace

// C linkage keeps the plain name that --toggle-collect has to match, and noinline keeps the loop a
// function of its own to switch on.
extern "C" __attribute__((noinline)) void measure_calls(Job* job, unsigned long calls) {
    for (unsigned long i = 0; i < calls; ++i) one_call(job);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s mirror|modifiers|glossy|anisotropic|luminance "
                "library|baseline|stub|direct [calls [samples]]\n",
                argv[0]);
        return 2;
    }
    // Static storage starts zeroed, so the luminance variants read a defined colour on their first
    // call.
    static Job job;
    const char* path = argv[1];
    const char* variant = argv[2];
    unsigned long calls = argc > 3 ? strtoul(argv[3], nullptr, 10) : 1000;
    unsigned samples = argc > 4 ? static_cast<unsigned>(strtoul(argv[4], nullptr, 10)) : 16;

    // A path word that matches none of the comparisons, such as luminance, keeps the mirror
    // surface.
    bench::Path p = bench::Path::mirror;
    if (strcmp(path, "modifiers") == 0) p = bench::Path::modifiers;
    else if (strcmp(path, "glossy") == 0) p = bench::Path::glossy;
    else if (strcmp(path, "anisotropic") == 0) p = bench::Path::anisotropic;
    if (strcmp(variant, "library") == 0) job.variant = Variant::library;
    else if (strcmp(variant, "baseline") == 0) job.variant = Variant::baseline;
    else if (strcmp(variant, "stub") == 0) job.variant = Variant::stub;
    else if (strcmp(variant, "direct") == 0) job.variant = Variant::direct;
    else return 2;

    bench::library();
    bench::check_baseline_matches();
    // Empties this program's own slots, so it comes before the uncounted call below, which binds
    // the stub again.
    binding::set_host_module(bench::library().null_module);
    bench::make_surface(&job.surface, p, samples);
    one_call(&job);
    measure_calls(&job, calls);
    printf("%g\n", job.result.r);
    return 0;
}
