// The point set's buffer objects in one GL context: positions, colours and
// normals per position of the index list, and lists of positions to draw.
#pragma once

#include "render/GLFunctions.h"

#include <cstddef>
#include <cstdint>

class PointBuffers {
public:
    // SUBSET_ and VISIBLE_POSITIONS and _COLOURS: compact copies of the
    // moving subset's and of the visible set's own, so that their frames
    // read them in order.
    enum Slot {
        POSITIONS,
        COLOURS,
        NORMALS,
        SUBSET_POSITIONS,
        SUBSET_COLOURS,
        VISIBLE_POSITIONS,
        VISIBLE_COLOURS,
        ALL_LIST,
        SUBSET_LIST,
        VISIBLE_LIST,
        SLOTS
    };

    explicit PointBuffers(const GLFunctions& gl) : gl_(gl) {}
    ~PointBuffers();  // frees the buffers; the context must be current
    PointBuffers(const PointBuffers&) = delete;
    PointBuffers& operator=(const PointBuffers&) = delete;

    // Gives the slot `bytes` of storage and returns it mapped for writing
    // (null when the driver cannot map; the slot is then left empty).
    void* map(Slot slot, std::size_t bytes);
    void unmap(Slot slot);
    // The slot's storage mapped for reading; null when it has none or the
    // driver cannot map it. unmap() after.
    const void* mapForReading(Slot slot);
    void upload(Slot slot, std::size_t bytes, const void* data);
    void update(Slot slot, std::size_t offset, std::size_t bytes, const void* data);
    // Copies bytes of the slot from offset into out; false when the slot
    // holds no such range or the context cannot read buffers back.
    bool read(Slot slot, std::size_t offset, std::size_t bytes, void* out) const;
    void release(Slot slot);
    bool has(Slot slot) const { return names_[slot] != 0; }
    std::size_t bytes(Slot slot) const { return bytes_[slot]; }

    // Draws `count` points: from the list in `list`, or the first `count`
    // positions in order when `list` is SLOTS. Colours and normals come
    // from their slots when asked for.
    void draw(Slot list, int count, bool colours, bool normals) const;
    // Draws `count` points from arrays in this process's memory: positions,
    // colours (four bytes each, in array order) and, when not null,
    // secondary colours (the first three bytes of each of four).
    // Draws the first `count` points of a compact copy's positions, with its
    // colours when asked for.
    void drawCompact(Slot positions, Slot colours, int count, bool withColours) const;
    void drawArrays(const float* positions, const uint32_t* colours, const uint32_t* secondary, int count) const;

private:
    GLuint bind(Slot slot, GLenum target);

    const GLFunctions& gl_;
    GLuint names_[SLOTS] = {};
    std::size_t bytes_[SLOTS] = {};
};
