/*
 * Holds a triangle mesh whose arrays are either owned or borrowed, with _isVertsOwner deciding
 * whether they are freed. setQuad and setTriangles switch to borrowed arrays, while copying makes
 * an owned deep copy even of a borrowed mesh. Whoever replaces the arrays must release the old
 * ones while the flag still describes them, and only then change it.
 */
#include "2d/PolygonInfo.h"

#include <algorithm>
#include <new>

namespace kiln {

namespace {

// Two triangles that share the edge between corners 1 and 2. Every quad mesh points at this one
// table, so writing through a mesh's indices would change them all.
unsigned short s_quadIndices[] = {0, 1, 2, 3, 2, 1};

} // namespace

PolygonInfo::PolygonInfo()
    : _isVertsOwner(true)
{
}

PolygonInfo::PolygonInfo(const PolygonInfo& other)
    : rect(other.rect)
    , filename(other.filename)
    , _isVertsOwner(true)
{
    copyArraysFrom(other);
}

PolygonInfo& PolygonInfo::operator=(const PolygonInfo& other)
{
    // Without this check, self-assignment would free the arrays it is about to copy.
    if (this == &other)
        return *this;
    releaseVertsAndIndices();
    rect = other.rect;
    filename = other.filename;
    _isVertsOwner = true;
    copyArraysFrom(other);
    return *this;
}

PolygonInfo::~PolygonInfo()
{
    releaseVertsAndIndices();
}

void PolygonInfo::copyArraysFrom(const PolygonInfo& other)
{
    const TrianglesCommand::Triangles& source = other.triangles;
    triangles.vertCount = source.vertCount;
    triangles.indexCount = source.indexCount;
    triangles.verts = source.vertCount > 0 ? new (std::nothrow) V3F_C4B_T2F[source.vertCount] : nullptr;
    triangles.indices = source.indexCount > 0 ? new (std::nothrow) unsigned short[source.indexCount] : nullptr;
    // One allocation may have succeeded; the release frees it, which works because both callers
    // set the ownership flag beforehand.
    if ((source.vertCount > 0 && !triangles.verts) || (source.indexCount > 0 && !triangles.indices))
    {
        // Out of memory: an empty mesh rather than counts without arrays.
        releaseVertsAndIndices();
        triangles.vertCount = 0;
        triangles.indexCount = 0;
        return;
    }
    if (source.verts)
        std::copy(source.verts, source.verts + source.vertCount, triangles.verts);
    if (source.indices)
        std::copy(source.indices, source.indices + source.indexCount, triangles.indices);
}

void PolygonInfo::releaseVertsAndIndices()
{
    // Borrowed pointers are left as they are, since their arrays belong to someone else.
    if (!_isVertsOwner)
        return;
    delete[] triangles.verts;
    triangles.verts = nullptr;
    delete[] triangles.indices;
    triangles.indices = nullptr;
}

void PolygonInfo::setQuad(V3F_C4B_T2F_Quad* quad)
{
    releaseVertsAndIndices();
    _isVertsOwner = false;
    // The corners are read as an array of four starting at tl, so they must lie back to back in
    // the quad.
    triangles.verts = &quad->tl;
    triangles.indices = s_quadIndices;
    triangles.vertCount = 4;
    triangles.indexCount = 6;
}

void PolygonInfo::setTriangles(const TrianglesCommand::Triangles& other)
{
    releaseVertsAndIndices();
    _isVertsOwner = false;
    // Copies pointers and counts only, so later changes to the arrays show in this mesh.
    triangles = other;
}

unsigned int PolygonInfo::getVertCount() const
{
    return static_cast<unsigned int>(triangles.vertCount);
}

unsigned int PolygonInfo::getTriaglesCount() const
{
    return static_cast<unsigned int>(triangles.indexCount) / 3;
}

float PolygonInfo::getArea() const
{
    float area = 0.0f;
    if (triangles.indexCount < 1 || !triangles.verts || !triangles.indices)
        return area;
    // Sums half the cross product of each triangle and skips an incomplete one at the end. Corners
    // (0,0), (2,0), (0,2) give 2 * (2 - 0) / 2 = 2; in the opposite order they give -2, so mixed
    // windings cancel out.
    for (int64_t i = 0; i + 2 < triangles.indexCount; i += 3)
    {
        const Vec3& a = triangles.verts[triangles.indices[i]].vertices;
        const Vec3& b = triangles.verts[triangles.indices[i + 1]].vertices;
        const Vec3& c = triangles.verts[triangles.indices[i + 2]].vertices;
        area += (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y)) / 2;
    }
    return area;
}

} // namespace kiln
