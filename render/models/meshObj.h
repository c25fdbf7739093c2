// Reader of the Wavefront OBJ subset the mesh model draws: "v ", "vt ",
// "vn " and triangle "f " lines whose corners give position/texture/normal
// indexes. GL-free. OBJ files are outside input: every line is checked and
// a file with a malformed data line or an index outside its tables is
// rejected whole (one line on standard output says why).
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cvector;

// One triangle: 1-based indexes as in the file.
typedef struct meshObjFace {
    int32_t position[3];
    int32_t texCoord[3];
    int32_t normal[3];
} meshObjFace;

enum {
    MESH_OBJ_LINE_BUFFER = 1024,   // one read: at most 1023 characters
    MESH_OBJ_FLOATS_PER_VERTEX = 8,  // position 3, texture 2, normal 3
    MESH_OBJ_VERTEX_BYTES = MESH_OBJ_FLOATS_PER_VERTEX * 4,
};

typedef struct meshObjData {
    struct cvector* faces;   // meshObjFace elements
    float* vertexData;       // vertexCount x 8 floats, interleaved
    int32_t vertexCount;     // 3 x faces
    float radius;            // largest absolute position coordinate
} meshObjData;

// Reads an OBJ text from an open file. True with *out filled (the caller
// releases it with meshObj_release); false with *out empty when the text is
// rejected or memory runs out.
bool meshObj_read(FILE* file, meshObjData* out);

// Opens and reads path; false for a file that cannot be opened (nothing is
// printed for that: the caller says it) or is rejected. *opened tells which.
bool meshObj_readFile(const char* path, meshObjData* out, bool* opened);

void meshObj_release(meshObjData* data);

#ifdef __cplusplus
}
#endif
