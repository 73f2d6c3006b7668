/*
 * Carries one model, or the reason it was refused, between two processes as raw bytes. The sending
 * side runs the reader, then writes a fixed header and either the message or six lists; the
 * receiving side checks that header before it sizes anything by it. Nothing is shared but the
 * header's layout and the order of the lists, which both sides must keep alike.
 */
#include "io/model_reader_wire.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/errors.h"
#include "io/model_reader.h"

namespace preview {

namespace {

template <typename T>
bool write_list(const WriteAll& write, const std::vector<T>& list) {
    // An empty list still makes a call, with size 0 and a pointer that may be null.
    return write(list.data(), list.size() * sizeof(T));
}

template <typename T>
bool read_list(const ReadAll& read, std::vector<T>* list, uint64_t count) {
    // Allocates by a count from the other process, so plausible() has to have passed first.
    list->resize(static_cast<size_t>(count));
    return read(list->data(), list->size() * sizeof(T));
}

// The counts a model read by the reader can have.
bool plausible(const ReaderAnswerHeader& h) {
    if (h.magic != reader_answer_magic) return false;
    if (h.is_message) return h.is_message == 1 && h.message > 0 && h.message <= max_reader_message;
    // With 8 positions and 36 indices there are 12 triangles: normals may be 0 or 8, uvs 0 or 16,
    // and each per-triangle list 0 or 12.
    uint64_t triangles = h.indices / 3;
    return h.positions <= max_mesh_vertices && h.indices % 3 == 0 && triangles <= max_mesh_triangles &&
           (h.normals == 0 || h.normals == h.positions) && (h.uvs == 0 || h.uvs == 2 * h.positions) &&
           (h.has_normals == 0 || h.has_normals == triangles) && (h.has_uvs == 0 || h.has_uvs == triangles);
}

}  // namespace

ReaderAnswerHeader message_header(std::string* message) {
    // Cut before the size is taken, and in the caller's string, so header and bytes agree: 5000
    // bytes become 4096 in both.
    message->resize(std::min(message->size(), max_reader_message));
    ReaderAnswerHeader header = {};
    header.magic = reader_answer_magic;
    header.is_message = 1;
    header.message = message->size();
    return header;
}

bool send_reader_message(const WriteAll& write, std::string message) {
    ReaderAnswerHeader header = message_header(&message);
    return write(&header, sizeof header) && write(message.data(), message.size());
}

bool send_reader_data(const WriteAll& write, const MeshData& data) {
    ReaderAnswerHeader header = {};
    header.magic = reader_answer_magic;
    header.positions = data.positions.size();
    header.normals = data.normals.size();
    header.uvs = data.uvs.size();
    header.indices = data.indices.size();
    header.has_normals = data.triangle_has_normals.size();
    header.has_uvs = data.triangle_has_uvs.size();
    // The order receive_reader_answer reads in; the first failed write stops the rest.
    return write(&header, sizeof header) && write_list(write, data.positions) && write_list(write, data.normals) &&
           write_list(write, data.uvs) && write_list(write, data.indices) &&
           write_list(write, data.triangle_has_normals) && write_list(write, data.triangle_has_uvs);
}

bool run_reader(const std::function<MeshData()>& read, const std::string& where, MeshData* data,
                std::string* message) {
    try {
        *data = read();
    } catch (const UsageError& e) {
        *message = e.what();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (...) {
        *message = where + ": cannot read";
    }
    // Also true after a refusal, so the result alone does not tell data from a message.
    return true;
}

// On false, *data or *message may already be partly filled and is not to be used.
bool receive_reader_answer(const ReadAll& read, const std::string& where, MeshData* data, std::string* message) {
    ReaderAnswerHeader h;
    if (!read(&h, sizeof h) || !plausible(h)) return false;
    try {
        if (h.is_message) {
            message->resize(static_cast<size_t>(h.message));
            if (!read(&(*message)[0], message->size())) return false;
            // rfind from position 0 matches only at the very start.
            if (message->rfind(where + ": ", 0) != 0 || message->find_first_of("\r\n") != std::string::npos)
                return false;
        } else if (!read_list(read, &data->positions, h.positions) || !read_list(read, &data->normals, h.normals) ||
                   !read_list(read, &data->uvs, h.uvs) || !read_list(read, &data->indices, h.indices) ||
                   !read_list(read, &data->triangle_has_normals, h.has_normals) ||
                   !read_list(read, &data->triangle_has_uvs, h.has_uvs)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    char extra;
    return !read(&extra, 1);  // and nothing after it
}

}  // namespace preview
