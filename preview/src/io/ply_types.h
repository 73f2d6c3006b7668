// The scalar types a PLY header names, as Assimp reads them: for the
// claims check and for the preview's own PLY reader.
#pragma once

#include <stddef.h>

#include <string>

namespace preview {
namespace ply {

enum class Type { none, i8, u8, i16, u16, i32, u32, f32, f64 };

inline Type type_named(const std::string& name) {
    static const struct {
        const char* name;
        Type type;
    } types[] = {{"char", Type::i8},   {"int8", Type::i8},     {"uchar", Type::u8},   {"uint8", Type::u8},
                 {"short", Type::i16}, {"int16", Type::i16},   {"ushort", Type::u16}, {"uint16", Type::u16},
                 {"int", Type::i32},   {"int32", Type::i32},   {"uint", Type::u32},   {"uint32", Type::u32},
                 {"float", Type::f32}, {"float32", Type::f32}, {"double", Type::f64}, {"float64", Type::f64}};
    for (const auto& t : types)
        if (name == t.name) return t.type;
    return Type::none;
}

// Its bytes in a binary file; 0 for none.
inline size_t type_size(Type t) {
    switch (t) {
        case Type::i8: case Type::u8: return 1;
        case Type::i16: case Type::u16: return 2;
        case Type::i32: case Type::u32: case Type::f32: return 4;
        case Type::f64: return 8;
        case Type::none: break;
    }
    return 0;
}

inline bool is_float(Type t) { return t == Type::f32 || t == Type::f64; }
inline bool is_signed(Type t) { return t == Type::i8 || t == Type::i16 || t == Type::i32; }

}  // namespace ply
}  // namespace preview
