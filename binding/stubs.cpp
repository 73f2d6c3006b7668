// The stubs, generated from the renderer function list.
#include "stubs.h"

#include "entry_slots.h"

namespace stub {

static_assert(240 < binding::entry_slot_count, "slot range");

namespace {
// What a stub answers when its function is missing: 0, null, 0.0f, nothing.
template <typename Result>
Result missing_function_result() {
    return Result();
}
}  // namespace

#define GLINTWORK_DEFINE_STUB(slot, result, name, parameters, arguments)                \
    result name parameters {                                                            \
        using Signature = result(*) parameters;                                         \
        binding::GenericEntry entry = binding::bound_entry(slot, #name);                \
        if (entry == nullptr) return missing_function_result<result>();                                   \
        return reinterpret_cast<Signature>(entry) arguments;                            \
    }
GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_DEFINE_STUB)
#undef GLINTWORK_DEFINE_STUB

}  // namespace stub
