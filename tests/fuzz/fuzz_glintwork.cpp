// libFuzzer target: one input is one shader call. The input becomes the
// parameter record with its ghost words and ghost offset, a shading state,
// and every answer the renderer gives (mirror direction, traced colours,
// sample pairs, where the sampler stops and what count it leaves, evaluated
// parameter values, a renderer that lacks a function or no module at all).
// The shader library is loaded by file name and called through its real
// stubs; after each call the target checks what must hold for any input.
#include <fuzzer/FuzzedDataProvider.h>
#include <math.h>
#include <sanitizer/common_interface_defs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <string>

#include "glintwork/glintwork.h"
#include "glintwork/parameters.h"
#include "glintwork/renderer_functions.h"
#include "standin/renderer_core.h"
#include "standin/shader_library.h"

namespace {

// Counted in 4-byte words because a ghost word stands for each word of the record; a color
// therefore spans four.
constexpr unsigned record_words = sizeof(ShaderParams) / 4;
constexpr unsigned field_count = glintwork::parameter_count;
unsigned field_offset(unsigned field) { return static_cast<unsigned>(glintwork::parameter_offset(field)); }
unsigned field_size(unsigned field) {
    return static_cast<unsigned>(glintwork::parameter_size(glintwork::parameters[field].type));
}
// Integer fields (booleans too); the rest are floats (a color: four of them).
bool field_is_integer(unsigned field) {
    glintwork::ParameterType type = glintwork::parameters[field].type;
    return type == glintwork::ParameterType::integer || type == glintwork::ParameterType::boolean;
}

// The order matters: the index of a name here is also the index of the module that lacks that
// function in Library::renderer_without.
constexpr const char* renderer_function_names[] = {
#define FUZZ_NAME(slot, result, name, parameters, arguments) #name,
    GLINTWORK_RENDERER_FUNCTIONS(FUZZ_NAME)
#undef FUZZ_NAME
};
constexpr unsigned function_count = sizeof renderer_function_names / sizeof renderer_function_names[0];

// Filled once by LLVMFuzzerInitialize and shared by all inputs; what belongs to a single input is
// in Script instead.
struct Library {
    GlintworkFn glintwork;
    MiSetModuleHandleFn set_module_handle;
    void* full_renderer;
    void* renderer_without[function_count];
} library;

// Through the sanitizer's report channel, which stays open when the fuzzer
// silences the library's own diagnostics with -close_fd_mask=2.
[[noreturn]] void violated(const char* what) {
    std::string summary = std::string("invariant violated: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
    // libFuzzer treats the abort as a crash and saves the input that led to it.
    abort();
}

// The renderer's answers for the current input, and what the checks count.
struct Script {
    ShadingState* state;
    const unsigned char* params;
    const unsigned char* ghost_source;  // params + ghost offset
    int32_t ghost_offset;

    Vector3 mirror;
    Color colors[4];
    unsigned color_count, next_color;
    double pairs[8][2];
    unsigned pair_count, next_pair;
    unsigned sample_limit;  // the sampler stops after this many pairs
    bool lower_count;       // and then leaves this count behind
    unsigned lowered_count;
    // Set when mi_sample first returns 0; a further call for the same input is then a violation.
    bool sampling_over;

    int eval_mode[field_count];  // 0: in place, 1: no address, 2: its own value
    unsigned char* eval_value[field_count];
    unsigned evaluations[field_count];

    float luminance, fresnel;
    bool scripted_matrix;
    Matrix4 matrix;

    double falloff_start, falloff_stop;  // the renderer's current distances
    unsigned falloff_calls;
} script;

void check_state(const ShadingState* state) {
    // Compares the address, not the contents: the shader has to hand on the very state it was
    // called with.
    if (state != script.state) violated("a renderer function got another state");
}

// Values that matter to the shader's tests, or raw bits.
float fuzz_float(FuzzedDataProvider& in) {
    static const float special[] = {0.0f, 1.0f, -1.0f, 0.5f, 20.0f, 180.0f, 360.0f, -0.0f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1e30f, -1e30f,
                                    1e-40f, 1.5f, 0.25f};
    uint8_t choice = in.ConsumeIntegral<uint8_t>();
    // Each special value takes two byte values, so 16 entries use bytes 0 to 31 and the other 224
    // lead to raw bits. Byte 17 gives special[8], the NaN. Once the input is used up the provider
    // returns 0, which selects the first entry, 0.0f.
    if (choice < 2 * (sizeof special / sizeof special[0])) return special[choice / 2];
    float value;
    uint32_t bits = in.ConsumeIntegral<uint32_t>();
    // Copying the bits lets every pattern through, NaN payloads and subnormals included, which a
    // numeric conversion would not.
    memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t fuzz_int(FuzzedDataProvider& in) {
    static const int32_t special[] = {0, 1, 2, -1, 3, 16, 64, INT32_MIN, INT32_MAX, 1000};
    uint8_t choice = in.ConsumeIntegral<uint8_t>();
    // Ten entries, so bytes 0 to 19 select one; any other byte is followed by a whole integer from
    // the input.
    if (choice < 2 * (sizeof special / sizeof special[0])) return special[choice / 2];
    return in.ConsumeIntegral<int32_t>();
}

double fuzz_double(FuzzedDataProvider& in) {
    static const double special[] = {0.0, 0.5, 0.25, 0.75, 0.999999, 1.0, -0.5, 1.5,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(), 1e-300};
    uint8_t choice = in.ConsumeIntegral<uint8_t>();
    if (choice < 2 * (sizeof special / sizeof special[0])) return special[choice / 2];
    double value;
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    memcpy(&value, &bits, sizeof value);
    return value;
}

void fuzz_field(FuzzedDataProvider& in, unsigned field, unsigned char* out) {
    if (field_is_integer(field)) {
        int32_t value = fuzz_int(in);
        memcpy(out, &value, 4);
        return;
    }
    // One float for a scalar field of 4 bytes, four for a color of 16.
    for (unsigned k = 0; k < field_size(field) / 4; ++k) {
        float value = fuzz_float(in);
        memcpy(out + 4 * k, &value, 4);
    }
}

Vector3 fuzz_vector(FuzzedDataProvider& in) {
    Vector3 v;
    v.x = fuzz_float(in);
    v.y = fuzz_float(in);
    v.z = fuzz_float(in);
    return v;
}

}  // namespace

// The renderer's answers, which the renderer modules forward to.
#define FUZZ_ANSWER extern "C" __attribute__((visibility("default")))

FUZZ_ANSWER int fuzz_answer_mi_ray_falloff(ShadingState* state, double* start, double* stop) {
    check_state(state);
    ++script.falloff_calls;
    // A swap: the caller's distances become current and the former ones go back through the same
    // pointers. If 5 and 15 are current and the shader passes 1 and 2, it receives 5 and 15;
    // passing those in a second call restores them, which is checked after the shader returns.
    double previous_start = script.falloff_start, previous_stop = script.falloff_stop;
    script.falloff_start = *start;
    script.falloff_stop = *stop;
    *start = previous_start;
    *stop = previous_stop;
    return 1;
}

// The direction is ignored, and the scripted colours repeat in turn: with three, the calls get 0,
// 1, 2, 0. color_count is at least 1, so the remainder is always defined.
FUZZ_ANSWER int fuzz_answer_mi_trace_reflection(Color* result, ShadingState* state, Vector3*) {
    check_state(state);
    *result = script.colors[script.next_color++ % script.color_count];
    return 1;
}

FUZZ_ANSWER int fuzz_answer_mi_sample(double* sample, int* instance, ShadingState* state,
                                      unsigned dimension, unsigned* n) {
    check_state(state);
    if (dimension != 2) violated("mi_sample asked for other than two dimensions");
    if (script.sampling_over) violated("mi_sample called again after it said no more");
    // A negative instance turns into a huge unsigned index and ends the sampling at the test below
    // instead of counting as a sample.
    unsigned index = static_cast<unsigned>(*instance);
    if (index >= *n || index >= script.sample_limit) {
        // The count changes only when the sampler stops before *n. With *n = 16 and sample_limit =
        // 5, five pairs are given and the sixth call returns 0, leaving lowered_count in *n if
        // lower_count is set. At index 16 the count would stay as it was.
        if (index < *n && script.lower_count) *n = script.lowered_count;
        script.sampling_over = true;
        return 0;
    }
    const double* pair = script.pairs[script.next_pair++ % script.pair_count];
    sample[0] = pair[0];
    sample[1] = pair[1];
    *instance = static_cast<int>(index + 1);
    return 1;
}

FUZZ_ANSWER void* fuzz_answer_mi_phen_eval(ShadingState* state, void* param) {
    check_state(state);
    // The address alone tells which parameter is meant: its distance from the record must equal
    // the offset of a field. An address inside a color, past its first component, matches none.
    ptrdiff_t offset = static_cast<const unsigned char*>(param) - script.params;
    unsigned field = 0;
    while (field < field_count && static_cast<ptrdiff_t>(field_offset(field)) != offset) ++field;
    if (field == field_count) violated("mi_phen_eval got an address that is no parameter");
    // The count covers the whole shader call, so a parameter's value must be kept by the shader,
    // not asked for again for a later sample.
    if (++script.evaluations[field] > 1) violated("a parameter was evaluated twice");
    int32_t ghost_word;
    // The ghost word of a field lies at the field's own offset, moved by the ghost offset.
    // Evaluation is legitimate only if that offset and that word are both nonzero; for a color the
    // first word decides.
    memcpy(&ghost_word, script.ghost_source + offset, sizeof ghost_word);
    if (script.ghost_offset == 0 || ghost_word == 0)
        violated("mi_phen_eval called for a parameter read in place");
    switch (script.eval_mode[field]) {
        case 0: return param;
        case 1: return nullptr;
        default: return script.eval_value[field];
    }
}

FUZZ_ANSWER float fuzz_answer_mi_luminance(ShadingState* state, Color*) {
    check_state(state);
    // Any scripted float, unrelated to the colour passed in, so NaN, infinite and negative
    // luminances reach the shader too.
    return script.luminance;
}

FUZZ_ANSWER float fuzz_answer_mi_fresnel_reflection(ShadingState* state, float ior_in, float) {
    check_state(state);
    if (ior_in != 1.0f) violated("the ray does not come from index 1.0");
    return script.fresnel;
}

FUZZ_ANSWER void fuzz_answer_mi_reflection_dir(Vector3* dir, ShadingState* state) {
    check_state(state);
    *dir = script.mirror;
}

FUZZ_ANSWER void fuzz_answer_mi_vector_transform(Vector3* out, const Vector3* in, const float* m) {
    // Real arithmetic rather than a scripted answer. Odd results still arise, since the vectors
    // and the matrix may hold any float.
    standin::vector_transform(out, in, m);
}

FUZZ_ANSWER void fuzz_answer_mi_matrix_rotate_axis(float* m, const Vector3* axis, float angle) {
    // Either sixteen arbitrary floats, which need not form a rotation, or the true rotation for
    // the axis and angle the shader computed.
    if (script.scripted_matrix) {
        memcpy(m, script.matrix, sizeof script.matrix);
    } else {
        standin::matrix_rotate_axis(m, axis, angle);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::ShaderLibrary shader = standin::shader_library_beside_program();
    library.glintwork = shader.glintwork;
    library.set_module_handle = shader.set_module_handle;
    library.full_renderer = standin::open_module_beside_program("fuzz_renderer");
    for (unsigned k = 0; k < function_count; ++k)
        library.renderer_without[k] =
            standin::open_module_beside_program(std::string("fuzz_renderer_without_") + renderer_function_names[k]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Clears the counters and flags of the previous input. Left over, they would report a second
    // evaluation or a call after the end of sampling that never happened.
    script = Script();

    // The renderer module: whole (most often), lacking one function, or none.
    unsigned module_choice = in.ConsumeIntegralInRange<unsigned>(0, 2 * function_count + 1);
    void* module = library.full_renderer;
    // Half of the range picks the whole renderer. For nine functions, 0 to 8 each lack one, 9 to
    // 18 are whole and 19 is no module.
    if (module_choice < function_count) module = library.renderer_without[module_choice];
    if (module_choice == 2 * function_count + 1) module = nullptr;

    // The parameter record between two blocks of ghost words, in one
    // allocation of exactly that size, so a read past either end is caught.
    const size_t block_words = 3 * record_words;
    unsigned char* block = new unsigned char[block_words * 4];
    // The layout is ghost words, record, ghost words, each part record_words long, so a ghost
    // offset of plus or minus one record size lands exactly on a neighbouring part.
    unsigned char* params = block + record_words * 4;
    uint32_t before_mask = in.ConsumeIntegral<uint32_t>();
    uint32_t after_mask = in.ConsumeIntegral<uint32_t>();
    // Bit w of a mask becomes ghost word w, 0 or 1. The shift is defined only while the record has
    // at most 32 words.
    for (unsigned w = 0; w < record_words; ++w) {
        int32_t before = (before_mask >> w) & 1, after = (after_mask >> w) & 1;
        memcpy(block + 4 * w, &before, 4);
        memcpy(params + record_words * 4 + 4 * w, &after, 4);
    }
    for (unsigned field = 0; field < field_count; ++field) fuzz_field(in, field, params + field_offset(field));
    uint8_t offset_choice = in.ConsumeIntegral<uint8_t>();
    int32_t ghost_offset = 0;
    // Choice 0 leaves no ghost offset, 1 and 2 use the words after the record, 3 those before it.
    // The rest give -19 to 19 words, so choice 4 is -15 words or -60 bytes, and ghost words may
    // overlap the parameters themselves. Every ghost read stays inside the block as long as the
    // record has at least 19 words.
    if (offset_choice == 1 || offset_choice == 2) ghost_offset = static_cast<int32_t>(sizeof(ShaderParams));
    else if (offset_choice == 3) ghost_offset = -static_cast<int32_t>(sizeof(ShaderParams));
    else if (offset_choice > 3) ghost_offset = 4 * (static_cast<int32_t>(offset_choice % 39) - 19);

    ShaderRecord* record = new ShaderRecord{ghost_offset};
    // Null or a single vector in an allocation of its own, so that reading a second element runs
    // off the end and the sanitizer sees it.
    Vector3* derivative = in.ConsumeBool() ? new Vector3(fuzz_vector(in)) : nullptr;
    Vector3* bump_x = in.ConsumeBool() ? new Vector3(fuzz_vector(in)) : nullptr;
    ShadingState* state = new ShadingState;
    // Fields not filled in below are zero, not leftovers of the heap, so the same input gives the
    // same call each time.
    memset(state, 0, sizeof *state);
    state->reflection_depth = fuzz_int(in);
    state->normal = fuzz_vector(in);
    state->derivs = derivative;
    state->bump_x_list = bump_x;
    state->shader = record;

    script.state = state;
    script.params = params;
    script.ghost_source = params + ghost_offset;
    script.ghost_offset = ghost_offset;
    script.mirror = fuzz_vector(in);
    script.color_count = in.ConsumeIntegralInRange<unsigned>(1, 4);
    for (unsigned k = 0; k < script.color_count; ++k)
        script.colors[k] = {fuzz_float(in), fuzz_float(in), fuzz_float(in), fuzz_float(in)};
    script.pair_count = in.ConsumeIntegralInRange<unsigned>(1, 8);
    for (unsigned k = 0; k < script.pair_count; ++k) {
        script.pairs[k][0] = fuzz_double(in);
        script.pairs[k][1] = fuzz_double(in);
    }
    // With 0 the very first mi_sample call already says there are no more samples.
    script.sample_limit = in.ConsumeIntegralInRange<unsigned>(0, 64);
    script.lower_count = in.ConsumeBool();
    // The name promises less than the value does: a fuzzed -1 becomes 4294967295, so the count
    // left behind can also be larger than the one asked for.
    script.lowered_count = static_cast<unsigned>(fuzz_int(in));
    for (unsigned field = 0; field < field_count; ++field) {
        script.eval_mode[field] = in.ConsumeIntegralInRange<int>(0, 2);
        // Exactly as large as the field, so a read beyond an evaluated value is caught. Allocated
        // for every field whatever its mode, which lets the cleanup free them all alike.
        script.eval_value[field] = new unsigned char[field_size(field)];
        fuzz_field(in, field, script.eval_value[field]);
    }
    script.luminance = fuzz_float(in);
    script.fresnel = fuzz_float(in);
    script.scripted_matrix = in.ConsumeBool();
    for (float& m : script.matrix) m = fuzz_float(in);
    script.falloff_start = fuzz_double(in);
    script.falloff_stop = fuzz_double(in);
    // Kept apart because each mi_ray_falloff call overwrites the script's pair.
    const double falloff_start = script.falloff_start, falloff_stop = script.falloff_stop;

    unsigned char* params_before = new unsigned char[block_words * 4];
    memcpy(params_before, block, block_words * 4);
    ShadingState state_before = *state;
    const Vector3 derivative_before = derivative ? *derivative : Vector3{};
    const Vector3 bump_x_before = bump_x ? *bump_x : Vector3{};

    // Set for every input before the shader runs, since the choice of module changes from one
    // input to the next.
    library.set_module_handle(module);
    // No value is stored in it here; the alpha checked below has to come from the shader.
    Color* result = new Color;
    int returned = library.glintwork(result, state, reinterpret_cast<ShaderParams*>(params));

    if (returned != 1) violated("Glintwork did not return 1");
    // Bytes are compared, here and below, because the fuzzed floats may be NaN, which is unequal
    // to itself, and because 0.0 and -0.0 would pass as equal.
    if (memcmp(state, &state_before, sizeof *state) != 0) violated("the state came back changed");
    if (derivative && memcmp(derivative, &derivative_before, sizeof *derivative) != 0)
        violated("the derivative list was written");
    if (bump_x && memcmp(bump_x, &bump_x_before, sizeof *bump_x) != 0) violated("the bump list was written");
    if (memcmp(&script.falloff_start, &falloff_start, sizeof falloff_start) != 0 ||
        memcmp(&script.falloff_stop, &falloff_stop, sizeof falloff_stop) != 0)
        violated("the renderer's falloff was not restored");
    // One call sets the shader's distances and one puts the old ones back. A single call could
    // pass the comparison above if it set the distances already current, so the count is checked
    // as well.
    if (script.falloff_calls != 0 && script.falloff_calls != 2) violated("mi_ray_falloff not called in a pair");
    float one = 1.0f;
    if (memcmp(&result->a, &one, sizeof one) != 0) violated("result.a is not 1.0");
    // Covers the ghost words on both sides as well as the record.
    if (memcmp(block, params_before, block_words * 4) != 0) violated("the parameter block was written");

    delete result;
    delete[] params_before;
    // Everything allocated for an input is released before the next one; libFuzzer's leak check
    // would otherwise report the target itself.
    for (unsigned char* value : script.eval_value) delete[] value;
    delete state;
    delete bump_x;
    delete derivative;
    delete record;
    delete[] block;
    return 0;
}
