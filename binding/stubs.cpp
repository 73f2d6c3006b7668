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

// First use apart, out of line: the bound path of a stub is then a load, a
// test and a jump to the entry point, with nothing saved around it.
#if defined(__GNUC__)
#define GLINTWORK_FIRST_USE __attribute__((noinline, cold))
#else
#define GLINTWORK_FIRST_USE
#endif

#define GLINTWORK_DEFINE_STUB(slot, result, name, parameters, arguments)                    \
    namespace {                                                                             \
    GLINTWORK_FIRST_USE result bind_and_call_##name parameters {                            \
        binding::GenericEntry entry = binding::bind_slot(slot, #name);                      \
        if (entry == nullptr) return missing_function_result<result>();                     \
        return reinterpret_cast<result(*) parameters>(entry) arguments;                     \
    }                                                                                       \
    }                                                                                       \
    result name parameters {                                                                \
        binding::GenericEntry entry = binding::entry_slots[slot].load(std::memory_order_acquire); \
        if (entry == nullptr) return bind_and_call_##name arguments;                        \
        return reinterpret_cast<result(*) parameters>(entry) arguments;                     \
    }
GLINTWORK_RENDERER_FUNCTIONS(GLINTWORK_DEFINE_STUB)
#undef GLINTWORK_DEFINE_STUB

}  // namespace stub
