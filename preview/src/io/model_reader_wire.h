// What the model reader child sends its caller, on every system: a header
// of counts, then the lists, or one line of refusal. The caller believes
// none of it until it is checked against the limits.
#ifndef GLINTWORK_PREVIEW_MODEL_READER_WIRE_H
#define GLINTWORK_PREVIEW_MODEL_READER_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>

#include "scene/mesh.h"

namespace preview {

constexpr uint32_t reader_answer_magic = 0x474d5752u;
constexpr size_t max_reader_message = 4096;

struct ReaderAnswerHeader {
    uint32_t magic;
    uint32_t is_message;  // then `message` bytes of a one-line reason
    uint64_t message, positions, normals, uvs, indices, has_normals, has_uvs;
};

// Each writes or reads all it is given, false on a failure or an early end.
using WriteAll = std::function<bool(const void* bytes, size_t size)>;
using ReadAll = std::function<bool(void* bytes, size_t size)>;

// The header of a refusal; `message` is cut to max_reader_message first.
ReaderAnswerHeader message_header(std::string* message);
bool send_reader_message(const WriteAll& write, std::string message);
bool send_reader_data(const WriteAll& write, const MeshData& data);

// Runs `read` as the child does: its data in *data, or its refusal in
// *message; false for a request beyond any memory, which is not handed to
// the new-handler.
bool run_reader(const std::function<MeshData()>& read, const std::string& where, MeshData* data,
                std::string* message);

// Each system's reader child, about to be waited for: its answer by
// `seconds` from now, and what it writes to standard error kept in
// `report`, or in `kept` where the caller wants none.
template <typename Child>
void await_reader(Child* reader, int seconds, std::string* report, std::string* kept) {
    reader->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    reader->report = report != nullptr ? report : kept;
    reader->report->clear();
}

// True with the child's data or its message, a line starting with
// "<where>: "; false for anything else, and for anything after it.
bool receive_reader_answer(const ReadAll& read, const std::string& where, MeshData* data, std::string* message);

}  // namespace preview

#endif
