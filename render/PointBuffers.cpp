/*
 * Keeps point data in GL buffers, one per slot, and draws points from them or from plain memory. A
 * slot's buffer is made on first use by map() or upload(), and names_ and bytes_ record its name
 * and size; a zero name means the slot is empty, and the drawing methods go by that. Data goes in
 * through map() and unmap(), or through upload() and update(). Methods that bind a buffer for a
 * transfer or a draw bind 0 again, since a buffer left bound would make later client pointers
 * count as offsets.
 */
#include "render/PointBuffers.h"

namespace {

GLenum targetOf(PointBuffers::Slot slot)
{
    // Relies on the order of the slots: ALL_LIST and those after it hold indices, those before it
    // vertex data.
    return slot >= PointBuffers::ALL_LIST ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

}  // namespace

PointBuffers::~PointBuffers()
{
    for (int s = 0; s < SLOTS; ++s)
        release(static_cast<Slot>(s));
}

GLuint PointBuffers::bind(Slot slot, GLenum target)
{
    // Leaves the buffer bound; map() and upload() work on it and unbind it themselves.
    if (!names_[slot]) {
        gl_.genBuffers(1, &names_[slot]);
        globjects::made(1);
    }
    gl_.bindBuffer(target, names_[slot]);
    return names_[slot];
}

void PointBuffers::release(Slot slot)
{
    if (!names_[slot])
        return;
    gl_.deleteBuffers(1, &names_[slot]);
    globjects::freed(1);
    names_[slot] = 0;
    // The size goes with the name, because map() compares against it and update() and read() check
    // their ranges by it.
    bytes_[slot] = 0;
}

void* PointBuffers::map(Slot slot, std::size_t bytes)
{
    const GLenum target = targetOf(slot);
    // 1000 positions of three floats take 12000 bytes; another 1000 reuse the storage, while 1001
    // need 12012 and get new storage.
    const bool reuse = names_[slot] && bytes_[slot] == bytes;
    bind(slot, target);
    // Storage of the same size is written over where it is: new storage
    // costs more to make than the old one costs to wait for.
    if (!reuse)
        gl_.bufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, GL_STATIC_DRAW);
    void* p = bytes ? gl_.mapBuffer(target, GL_WRITE_ONLY) : nullptr;
    // The mapping belongs to the buffer, not to the binding, so the pointer stays good until
    // unmap().
    gl_.bindBuffer(target, 0);
    // Zero bytes or a refused mapping empties the slot, so a null result leaves nothing stale to
    // draw.
    if (!p)
        release(slot);
    else
        bytes_[slot] = bytes;
    return p;
}

const void* PointBuffers::mapForReading(Slot slot)
{
    // A non-null result has to be ended with unmap() before the buffer is drawn from.
    if (!names_[slot] || bytes_[slot] == 0)
        return nullptr;
    const GLenum target = targetOf(slot);
    gl_.bindBuffer(target, names_[slot]);
    const void* p = gl_.mapBuffer(target, GL_READ_ONLY);
    gl_.bindBuffer(target, 0);
    return p;
}

void PointBuffers::unmap(Slot slot)
{
    const GLenum target = targetOf(slot);
    gl_.bindBuffer(target, names_[slot]);
    // A buffer whose contents were lost while mapped is dropped and made
    // again on the next frame.
    const bool kept = gl_.unmapBuffer(target) == GL_TRUE;
    gl_.bindBuffer(target, 0);
    if (!kept)
        release(slot);
}

void PointBuffers::upload(Slot slot, std::size_t bytes, const void* data)
{
    const GLenum target = targetOf(slot);
    bind(slot, target);
    // GL copies the data during the call, so the caller may free it afterwards.
    gl_.bufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    gl_.bindBuffer(target, 0);
    bytes_[slot] = bytes;
}

void PointBuffers::update(Slot slot, std::size_t offset, std::size_t bytes, const void* data)
{
    // Writes within the present storage only and otherwise does nothing: in a slot of 12000 bytes,
    // 12 bytes at 11988 fit, at 11992 they do not.
    if (!names_[slot] || offset + bytes > bytes_[slot])
        return;
    const GLenum target = targetOf(slot);
    gl_.bindBuffer(target, names_[slot]);
    gl_.bufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    gl_.bindBuffer(target, 0);
}

bool PointBuffers::read(Slot slot, std::size_t offset, std::size_t bytes, void* out) const
{
    // On false, out is left untouched.
    if (!names_[slot] || !gl_.getBufferSubData || offset + bytes > bytes_[slot])
        return false;
    const GLenum target = targetOf(slot);
    gl_.bindBuffer(target, names_[slot]);
    gl_.getBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), out);
    gl_.bindBuffer(target, 0);
    return true;
}

void PointBuffers::drawCompact(Slot positions, Slot colours, int count, bool withColours) const
{
    if (count <= 0 || !names_[positions])
        return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    gl_.bindBuffer(GL_ARRAY_BUFFER, names_[positions]);
    // The pointer call takes the buffer bound at that moment, so binding the colours next does not
    // disturb the positions. A null pointer means offset 0 in the buffer.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Without a colour buffer the points take the current GL colour.
    if (withColours && names_[colours]) {
        gl_.bindBuffer(GL_ARRAY_BUFFER, names_[colours]);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    glDrawArrays(GL_POINTS, 0, count);
    gl_.bindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}

void PointBuffers::drawArrays(const float* positions, const uint32_t* colours, const uint32_t* secondary,
                              int count) const
{
    if (count <= 0)
        return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // With no buffer bound, the pointers below are addresses in memory.
    gl_.bindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Bytes are read in memory order as red, green, blue, alpha: on a little-endian machine
    // 0xFF0000FF is opaque red.
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glEnableClientState(GL_COLOR_ARRAY);
    if (secondary && gl_.secondaryColorPointer) {
        // Takes three bytes of each four-byte value and skips the last. KeptFrame's recolour
        // shader reads a point's id from here.
        gl_.secondaryColorPointer(3, GL_UNSIGNED_BYTE, sizeof(uint32_t), secondary);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
    glDrawArrays(GL_POINTS, 0, count);
    glPopClientAttrib();
}

void PointBuffers::draw(Slot list, int count, bool colours, bool normals) const
{
    if (count <= 0 || !names_[POSITIONS])
        return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    gl_.bindBuffer(GL_ARRAY_BUFFER, names_[POSITIONS]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (colours && names_[COLOURS]) {
        gl_.bindBuffer(GL_ARRAY_BUFFER, names_[COLOURS]);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    if (normals && names_[NORMALS]) {
        gl_.bindBuffer(GL_ARRAY_BUFFER, names_[NORMALS]);
        glNormalPointer(GL_FLOAT, 0, nullptr);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    // SLOTS stands for no list and draws the first count points in order. A real list whose buffer
    // is missing draws nothing, rather than the wrong points.
    if (list != SLOTS && names_[list]) {
        gl_.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, names_[list]);
        glDrawElements(GL_POINTS, count, GL_UNSIGNED_INT, nullptr);
        gl_.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else if (list == SLOTS) {
        glDrawArrays(GL_POINTS, 0, count);
    }
    gl_.bindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}
