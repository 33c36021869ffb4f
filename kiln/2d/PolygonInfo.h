#pragma once

#include <cstdint>
#include <string>

#include "math/Rect.h"
#include "renderer/TrianglesCommand.h"

namespace kiln {

// The triangle mesh a sprite draws. It either owns its arrays (meshes from
// sprite sheets or the outline generator) or refers to arrays kept elsewhere
// (a sprite's own quad), which must then outlive the mesh's use of them.
class PolygonInfo
{
public:
    PolygonInfo();
    PolygonInfo(const PolygonInfo& other);
    PolygonInfo& operator=(const PolygonInfo& other);
    ~PolygonInfo();

    // Refers to the quad's four corners and the shared index table 0 1 2 3 2 1.
    void setQuad(V3F_C4B_T2F_Quad* quad);
    // Adopts the arrays without owning them.
    void setTriangles(const TrianglesCommand::Triangles& triangles);

    unsigned int getVertCount() const;
    unsigned int getTriaglesCount() const;
    // Signed: counter-clockwise triangles count positive.
    float getArea() const;

    const Rect& getRect() const { return rect; }
    void setRect(const Rect& value) { rect = value; }
    const std::string& getFilename() const { return filename; }
    void setFilename(const std::string& value) { filename = value; }
    bool isVertsOwner() const { return _isVertsOwner; }

    // In pixels.
    Rect rect;
    std::string filename;
    TrianglesCommand::Triangles triangles;

protected:
    void releaseVertsAndIndices();
    void copyArraysFrom(const PolygonInfo& other);

    bool _isVertsOwner;
};

} // namespace kiln
