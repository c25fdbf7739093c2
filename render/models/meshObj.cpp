// OBJ subset reader of the mesh model.
#include "render/models/meshObj.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "lens/calibText.h"
#include "base/cvector.h"

namespace {

// A data line holds a keyword and at most three numbers or corners; a
// corner holds exactly three indexes.
const int kMaxFields = 4;
// Since splitFields drops empty fields, a corner such as 5//7 counts as two parts and is refused.
const int kCornerParts = 3;
// Longest line kept whole; longer ones are skipped when they carry no data
// and rejected when they do.
const size_t kMaxLine = 64 * 1024;

// Vec2 and Vec3 are table elements whose sizeof is passed to cvector_new, so they have to stay
// plain data.
struct Vec2 {
    float u, v;
};
struct Vec3 {
    float x, y, z;
};

// Cuts text at runs of delim (no empty fields). Returns the number of
// fields found; at most `capacity` are stored, so a count above capacity
// means "too many" without anything written past the table.
int splitFields(const char* text, char delim, std::string* fields, int capacity)
{
    int count = 0;
    const char* p = text;
    while (*p) {
        while (*p == delim)
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != delim)
            ++p;
        // Surplus fields are counted but not stored, which lets the caller tell four fields from
        // five.
        if (count < capacity)
            fields[count].assign(start, static_cast<size_t>(p - start));
        ++count;
    }
    return count;
}

// Working state for one file. line() fills the tables, checkIndexes() then tests the faces against
// them, and build() makes the vertex array, in that order. The destructor frees what is still
// held, so an early return needs no clean-up of its own.
struct Reader {
    cvector* positions = nullptr;
    cvector* normals = nullptr;
    cvector* texCoords = nullptr;
    cvector* faces = nullptr;
    float radius = 0.0f;
    int lineNumber = 0;

    // Tables may be null here, after a failed allocation or once build() has handed faces over, so
    // cvector_free must accept null.
    ~Reader()
    {
        cvector_free(positions);
        cvector_free(normals);
        cvector_free(texCoords);
        cvector_free(faces);
    }

    // Returns false so that a caller can report and fail in one expression. lineNumber is 0 until
    // the first line has been read.
    bool reject(const char* why) const
    {
        printf("modelMesh_loadObj: line %d rejected: %s\n", lineNumber, why);
        return false;
    }

    // Field 0 is the keyword, so values start at field 1. The caller must already have checked
    // that count + 1 fields are there.
    bool numbers(const std::string* fields, int count, float* out)
    {
        for (int i = 0; i < count; ++i) {
            if (!calibText_readFloat(fields[1 + i].c_str(), &out[i]))
                return reject("number out of range");
        }
        return true;
    }

    // One whole line, line end already removed.
    bool line(const char* text)
    {
        std::string fields[kMaxFields];
        if (strncmp(text, "vt ", 3) == 0) {
            const int n = splitFields(text, ' ', fields, kMaxFields);
            // A third texture coordinate is allowed but not parsed: "vt 0.5 0.25 0" has four
            // fields and gives u = 0.5, v = 0.25.
            if (n < 3 || n > kMaxFields)
                return reject(n < 3 ? "texture coordinate needs u and v" : "too many fields");
            float f[2];
            if (!numbers(fields, 2, f))
                return false;
            const Vec2 t = {f[0], f[1]};
            // cvector_push returns 0 on success; reject runs on other results and supplies the
            // false.
            return cvector_push(texCoords, &t) == 0 || reject("out of memory");
        }
        if (strncmp(text, "vn ", 3) == 0 || strncmp(text, "v ", 2) == 0) {
            const bool normal = text[1] == 'n';
            const int n = splitFields(text, ' ', fields, kMaxFields);
            // Exactly three numbers are taken, so a position with a fourth value is refused.
            if (n != kMaxFields)
                return reject(n < kMaxFields ? "needs x, y and z" : "too many fields");
            float f[3];
            if (!numbers(fields, 3, f))
                return false;
            const Vec3 v = {f[0], f[1], f[2]};
            if (normal)
                return cvector_push(normals, &v) == 0 || reject("out of memory");
            // The radius is the largest single coordinate, not a distance: the point (-3, 1, 2)
            // gives 3. Normals have returned above and don't count.
            for (float c : f) {
                const float a = c < 0 ? -c : c;
                if (a > radius)
                    radius = a;
            }
            return cvector_push(positions, &v) == 0 || reject("out of memory");
        }
        if (strncmp(text, "f ", 2) == 0) {
            const int n = splitFields(text, ' ', fields, kMaxFields);
            // Polygons with more than three corners aren't split; a four-cornered face rejects the
            // file.
            if (n != kMaxFields)
                return reject(n < kMaxFields ? "a face needs three corners" : "too many fields");
            meshObjFace face;
            for (int k = 0; k < 3; ++k) {
                std::string parts[kCornerParts];
                const int m = splitFields(fields[1 + k].c_str(), '/', parts, kCornerParts);
                if (m != kCornerParts)
                    return reject("a corner needs position/texture/normal indexes");
                // Sends the parts to their arrays in file order: 5/2/7 means position 5, texture 2
                // and normal 7.
                int32_t* slots[kCornerParts] = {&face.position[k], &face.texCoord[k], &face.normal[k]};
                for (int j = 0; j < kCornerParts; ++j) {
                    int value;
                    if (!calibText_readTruncated(parts[j].c_str(), &value))
                        return reject("index out of range");
                    *slots[j] = value;
                }
            }
            return cvector_push(faces, &face) == 0 || reject("out of memory");
        }
        return true;  // comments, objects, groups, materials, empty lines
    }

    // Every index must name an entry of its table.
    bool checkIndexes()
    {
        // Runs after the last line because a face may stand before the vertices it names. Signed
        // 64-bit counts let the int32 indexes be compared without losing their sign.
        const int64_t np = cvector_count(positions), nt = cvector_count(texCoords), nn = cvector_count(normals);
        const uint32_t count = cvector_count(faces);
        for (uint32_t i = 0; i < count; ++i) {
            meshObjFace face;
            cvector_get_at(faces, i, &face);
            for (int k = 0; k < 3; ++k) {
                // Indexes start at 1, so a table of 8 accepts 1 to 8. Zero and negative, relative
                // indexes are refused.
                if (face.position[k] < 1 || face.position[k] > np || face.texCoord[k] < 1 ||
                    face.texCoord[k] > nt || face.normal[k] < 1 || face.normal[k] > nn) {
                    // The number printed is the face's place among the faces, not its line in the
                    // file.
                    printf("modelMesh_loadObj: face %u rejected: index outside the vertex tables\n", i + 1);
                    return false;
                }
            }
        }
        return true;
    }

    // Expands the faces into separate vertices, three per face with nothing shared. It looks up
    // the tables without bounds checks, so checkIndexes must have passed first.
    bool build(meshObjData* out)
    {
        const uint32_t count = cvector_count(faces);
        const size_t vertices = static_cast<size_t>(count) * 3;
        // vertexCount is an int32, which a larger mesh would overflow.
        if (vertices > INT32_MAX)
            return reject("too many faces");
        // A file without faces is accepted as an empty mesh. Asking for at least one vertex keeps
        // malloc(0), which may return null, from looking like a lack of memory.
        float* data = static_cast<float*>(malloc((vertices ? vertices : 1) * MESH_OBJ_VERTEX_BYTES));
        if (!data)
            return reject("out of memory");
        for (uint32_t n = 0; n < count; ++n) {
            meshObjFace face;
            cvector_get_at(faces, n, &face);
            for (int k = 0; k < 3; ++k) {
                Vec3 p, nrm;
                Vec2 t;
                cvector_get_at(positions, static_cast<size_t>(face.position[k] - 1), &p);
                cvector_get_at(texCoords, static_cast<size_t>(face.texCoord[k] - 1), &t);
                cvector_get_at(normals, static_cast<size_t>(face.normal[k] - 1), &nrm);
                // Corner 2 of face 1 is vertex 5 and starts at float 40.
                float* v = data + (static_cast<size_t>(n) * 3 + k) * MESH_OBJ_FLOATS_PER_VERTEX;
                v[0] = p.x;
                v[1] = p.y;
                v[2] = p.z;
                v[3] = t.u;
                v[4] = 1.0f - t.v;  // OBJ's v runs upwards, the picture's rows downwards
                v[5] = nrm.x;
                v[6] = nrm.y;
                v[7] = nrm.z;
            }
        }
        out->faces = faces;
        // Ownership has passed to out; without this the destructor would free the faces the caller
        // now holds.
        faces = nullptr;
        out->vertexData = data;
        out->vertexCount = static_cast<int32_t>(vertices);
        out->radius = radius;
        return true;
    }
};

// Reads one line whole into *line (without its line end). False at the end
// of the file. *overlong is set when the line was longer than kMaxLine.
bool readLine(FILE* file, std::string* line, bool* overlong)
{
    char buffer[MESH_OBJ_LINE_BUFFER];
    line->clear();
    *overlong = false;
    bool any = false;
    // A long line arrives in pieces of at most 1023 characters: 2500 characters and a newline take
    // three reads, of 1023, 1023 and 455.
    while (fgets(buffer, sizeof(buffer), file)) {
        any = true;
        size_t n = strlen(buffer);
        // A piece that begins with a zero byte has length 0, and the test on n keeps the index
        // from going below the buffer.
        const bool ended = n > 0 && buffer[n - 1] == '\n';
        // Pieces that don't fit are dropped, yet reading goes on to the line end, so the next call
        // begins on a new line. The start that was kept is enough for isDataLine.
        if (line->size() + n <= kMaxLine)
            line->append(buffer, n);
        else
            *overlong = true;
        if (ended)
            break;
    }
    // Removing the carriage return too makes files with Windows line ends parse alike.
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r'))
        line->pop_back();
    // Tells an empty line, which is true with empty text, from the end of the file.
    return any;
}

// The prefixes must match those Reader::line acts on, or an overlong data line would be skipped in
// silence. Comparing from position 0 also works on lines shorter than the prefix.
bool isDataLine(const std::string& line)
{
    return line.compare(0, 2, "v ") == 0 || line.compare(0, 3, "vt ") == 0 || line.compare(0, 3, "vn ") == 0 ||
           line.compare(0, 2, "f ") == 0;
}

}  // namespace

extern "C" {

// Reads from the file's current position and leaves closing to the caller.
bool meshObj_read(FILE* file, meshObjData* out)
{
    if (!out)
        return false;
    memset(out, 0, sizeof(*out));
    if (!file)
        return false;
    Reader r;
    r.positions = cvector_new(sizeof(Vec3));
    r.normals = cvector_new(sizeof(Vec3));
    r.texCoords = cvector_new(sizeof(Vec2));
    r.faces = cvector_new(sizeof(meshObjFace));
    if (!r.positions || !r.normals || !r.texCoords || !r.faces)
        return r.reject("out of memory");
    std::string line;
    bool overlong = false;
    while (readLine(file, &line, &overlong)) {
        ++r.lineNumber;
        // An overlong comment is harmless to skip, but a cut data line would change the mesh.
        if (overlong) {
            if (isDataLine(line))
                return r.reject("line too long");
            continue;
        }
        if (!r.line(line.c_str()))
            return false;
    }
    // build() fills out as its last step, so a failure in either call leaves it zeroed.
    return r.checkIndexes() && r.build(out);
}

bool meshObj_readFile(const char* path, meshObjData* out, bool* opened)
{
    if (opened)
        *opened = false;
    if (out)
        memset(out, 0, sizeof(*out));
    if (!path || !out)
        return false;
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    if (opened)
        *opened = true;
    // Kept in a variable so the file is closed after success and failure alike.
    const bool ok = meshObj_read(file, out);
    fclose(file);
    return ok;
}

void meshObj_release(meshObjData* data)
{
    if (!data)
        return;
    cvector_free(data->faces);
    free(data->vertexData);
    // Clearing the record leaves no stale pointers behind for a second release.
    memset(data, 0, sizeof(*data));
}

}  // extern "C"
