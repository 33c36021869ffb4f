/*
 * Tests a triangle mesh that either borrows the vertices of a quad or owns copies of them. A mesh
 * set on a quad points into it, so the quad has to outlive the mesh, while copying such a mesh
 * yields one with its own vertices and indices.
 */
#include <gtest/gtest.h>

#include "2d/PolygonInfo.h"

using kiln::PolygonInfo;
using kiln::V3F_C4B_T2F_Quad;
using kiln::Vec3;

namespace {

V3F_C4B_T2F_Quad unitSquare()
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices = Vec3(0, 1, 0);
    quad.bl.vertices = Vec3(0, 0, 0);
    quad.tr.vertices = Vec3(1, 1, 0);
    quad.br.vertices = Vec3(1, 0, 0);
    return quad;
}

} // namespace

TEST(PolygonInfo, aMeshOnAQuadRefersToItWithTheSharedIndexTable)
{
    V3F_C4B_T2F_Quad quad = unitSquare();
    {
        PolygonInfo mesh;
        mesh.setQuad(&quad);
        EXPECT_FALSE(mesh.isVertsOwner());
        EXPECT_EQ(mesh.getVertCount(), 4u);
        EXPECT_EQ(mesh.getTriaglesCount(), 2u);
        EXPECT_EQ(mesh.triangles.verts, &quad.tl);
        // The vertices run tl, bl, tr, br, so the triangles are tl, bl, tr and br, tr, bl. Both
        // wind counterclockwise and share the diagonal from bl to tr.
        const unsigned short expected[] = {0, 1, 2, 3, 2, 1};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.triangles.indices[i], expected[i]) << i;
    }
    // Destroying the mesh left the quad alone.
    EXPECT_FLOAT_EQ(quad.tr.vertices.x, 1.0f);
}

TEST(PolygonInfo, copiesAreDeepAndSelfAssignmentKeepsTheMesh)
{
    V3F_C4B_T2F_Quad quad = unitSquare();
    PolygonInfo onQuad;
    onQuad.setQuad(&quad);
    onQuad.filename = "part.png";

    PolygonInfo copy(onQuad);
    EXPECT_TRUE(copy.isVertsOwner());
    EXPECT_EQ(copy.getVertCount(), 4u);
    EXPECT_EQ(copy.triangles.indexCount, 6);
    EXPECT_NE(copy.triangles.verts, onQuad.triangles.verts);
    EXPECT_NE(copy.triangles.indices, onQuad.triangles.indices);
    EXPECT_EQ(copy.filename, "part.png");
    copy.triangles.verts[0].vertices.x = 7;
    EXPECT_FLOAT_EQ(quad.tl.vertices.x, 0.0f);

    PolygonInfo assigned;
    assigned = copy;
    const auto* verts = assigned.triangles.verts;
    PolygonInfo& alias = assigned;
    // Going through a reference makes this a true self-assignment. An assignment that freed its
    // old arrays before copying would lose the vertices here.
    assigned = alias;
    EXPECT_EQ(assigned.triangles.verts, verts);
    EXPECT_FLOAT_EQ(assigned.triangles.verts[0].vertices.x, 7.0f);
}

TEST(PolygonInfo, areaIsSignedByWinding)
{
    V3F_C4B_T2F_Quad quad = unitSquare();
    PolygonInfo mesh;
    EXPECT_FLOAT_EQ(mesh.getArea(), 0.0f);
    mesh.setQuad(&quad);
    // Each counterclockwise triangle adds 0.5, giving 1. The mirroring below turns both clockwise,
    // and since the mesh still points at the quad, the new area of -1 appears without another
    // setQuad.
    EXPECT_FLOAT_EQ(mesh.getArea(), 1.0f);

    // Mirrored horizontally: tl, bl swap places with tr, br.
    std::swap(quad.tl.vertices, quad.tr.vertices);
    std::swap(quad.bl.vertices, quad.br.vertices);
    EXPECT_FLOAT_EQ(mesh.getArea(), -1.0f);
}
