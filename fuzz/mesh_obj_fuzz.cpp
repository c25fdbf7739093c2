// OBJ mesh files are outside input: the reader must take any bytes without
// reading or writing out of bounds, and what it accepts must be consistent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/cvector.h"
#include "render/models/meshObj.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected file prints a line; keep the fuzzer's own output readable.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!f)
        return 0;
    meshObjData mesh;
    if (meshObj_read(f, &mesh)) {
        if (!mesh.faces || static_cast<int64_t>(cvector_count(mesh.faces)) * 3 != mesh.vertexCount ||
            !mesh.vertexData || !(mesh.radius >= 0.0f))
            abort();
        // Touch every vertex the draw would read.
        volatile float sum = 0.0f;
        for (int32_t i = 0; i < mesh.vertexCount * MESH_OBJ_FLOATS_PER_VERTEX; ++i)
            sum = sum + mesh.vertexData[i];
        (void)sum;
    } else if (mesh.faces || mesh.vertexData || mesh.vertexCount != 0) {
        abort();
    }
    meshObj_release(&mesh);
    fclose(f);
    return 0;
}
