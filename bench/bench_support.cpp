/*
 * Loads the shader library and the null renderer once for the whole program, and builds the test
 * surfaces that go through them. library() runs load() on first use, which fills the direct
 * function table, hands over the module and warms up every path. make_surface prepares the input
 * for one path, and check_baseline_matches sends equal surfaces through the library and the
 * baseline and compares the bits. Setup failures found here exit with 2, a mismatch with 3.
 */
#include "bench_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "glintwork/parameters.h"
#include "standin/module_loader.h"
#include "standin/shader_library.h"

namespace bench {

namespace {

// Ends the program when the name is missing, so callers can use the address without a test.
void* symbol(void* module, const char* name) {
    void* address = module_loader::module_symbol(module, name);
    if (address == nullptr) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return address;
}

// Copies the bytes of the address, as a plain assignment from an object pointer to a function
// pointer does not compile. Fn must be a pointer type of the same size.
template <typename Fn>
void find(Fn* out, void* module, const char* name) {
    void* address = symbol(module, name);
    memcpy(out, &address, sizeof *out);
}

Library load() {
    Library lib;
    standin::ShaderLibrary shader = standin::shader_library_beside_program();
    lib.null_module = standin::open_module_beside_program("null_renderer");
    lib.glintwork = shader.glintwork;
    lib.set_module_handle = shader.set_module_handle;
// Expands once per renderer function; the same name picks the field of DirectRenderer and the
// exported symbol, so a function added to the list is found here by itself.
#define GLINTWORK_FIND_DIRECT(slot, result, name, parameters, arguments) \
    find(&lib.direct.name, lib.null_module, #name);
    GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_FIND_DIRECT)
#undef GLINTWORK_FIND_DIRECT
    lib.set_module_handle(lib.null_module);
    // Bind every slot now, so that no timed call pays for a lookup.
    for (Path path : {Path::mirror, Path::modifiers, Path::glossy, Path::anisotropic}) {
        Surface surface;
        make_surface(&surface, path, 4);
        Color result;
        lib.glintwork(&result, &surface.state, &surface.params);
    }
    return lib;
}

// Stricter than ==: 0.0 and -0.0 count as different, while NaNs with equal bits match. Alpha is
// compared too.
bool same_bits(const Color& a, const Color& b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const Library& library() {
    // Initialised on the first call, and only once even if several threads arrive together.
    static const Library lib = load();
    return lib;
}

// These words become part of the benchmark names, which print_ratios spells out again as literals.
const char* path_name(Path path) {
    switch (path) {
        case Path::mirror: return "mirror";
        case Path::modifiers: return "modifiers";
        case Path::glossy: return "glossy";
        case Path::anisotropic: return "anisotropic";
    }
    return "?";
}

// The state points at other members of the same Surface, so fill it where it will be used: a copy
// would still point into the original.
void make_surface(Surface* s, Path path, unsigned samples) {
    memset(s, 0, sizeof *s);
    s->record.ghost_offset = 0;  // parameters read in place, as without shader graphs
    s->derivative = {1.0f, 0.0f, 0.0f};
    s->bump_x = {0.0f, 1.0f, 0.0f};
    s->state.reflection_depth = 0;
    s->state.normal = {0.0f, 0.0f, 1.0f};
    s->state.derivs = &s->derivative;
    s->state.bump_x_list = &s->bump_x;
    s->state.shader = &s->record;

    ShaderParams& p = s->params;
    // Writes the defaults first; the settings for each path below then override them.
    if (!glintwork::default_record(&p)) {
        fprintf(stderr, "the parameter list's record does not fit ShaderParams\n");
        exit(2);
    }
    p.samples = static_cast<int32_t>(samples);
    p.tint = {0.9f, 0.8f, 0.7f, 1.0f};
    switch (path) {
        case Path::mirror: break;
        case Path::modifiers:
            p.tilt = 1;
            p.tilt_amount = 0.25f;
            p.falloff_start = 10.0f;
            p.falloff_range = 5.0f;
            p.saturation = 0.5f;
            p.use_fresnel = 1;
            p.fresnel_weight = 0.75f;
            break;
        case Path::glossy: p.spread = 20.0f; break;
        case Path::anisotropic:
            p.spread = 20.0f;
            p.anisotropy = 0.5f;
            p.rotation = 30.0f;
            break;
    }
}

void check_baseline_matches() {
    const Library& lib = library();
    for (Path path : {Path::mirror, Path::modifiers, Path::glossy, Path::anisotropic}) {
        // Two separate surfaces, so nothing one call changes can reach the other.
        Surface a, b;
        make_surface(&a, path, 16);
        make_surface(&b, path, 16);
        Color from_library = {}, from_baseline = {};
        lib.glintwork(&from_library, &a.state, &a.params);
        baseline_glintwork(lib.direct, &from_baseline, &b.state, &b.params);
        if (!same_bits(from_library, from_baseline)) {
            // %a prints floats in hexadecimal, so even a difference in the last bit shows.
            fprintf(stderr,
                    "baseline differs from the library on the %s path: (%a %a %a %a) against "
                    "(%a %a %a %a)\n",
                    path_name(path), from_baseline.r, from_baseline.g, from_baseline.b,
                    from_baseline.a, from_library.r, from_library.g, from_library.b,
                    from_library.a);
            exit(3);
        }
    }
}

}  // namespace bench
