// Building GL programs from two GLSL sources. GL thread only.
#pragma once

#include <stdbool.h>

#include <GL/glew.h>

#ifdef __cplusplus
extern "C" {
#endif

// Text put in front of every fragment source by createProgram (empty).
extern const char* const fragmentPrefix;

// The GLES precision line, guarded so desktop GL compiles it too.
#define PANO_GLES_PRECISION_PREFIX "#ifdef GL_ES\nprecision mediump float;\n#endif\n"

// Fragment-shader prefix of a renderer kind: kinds 0 and 1 get the guarded
// precision line, the others nothing.
const char* shaderUtils_fragmentPrefix(int rendererKind);

// Program of the two sources, or 0; nothing is left behind on failure.
// A shader's info log is printed on standard output, a program's is not.
GLuint createProgram(const char* vertexSource, const char* fragmentSource);
// Compiles one shader; on failure the shader is deleted and *shader is 0.
bool compileShader(GLuint* shader, GLenum type, const char* source);
bool linkProgram(GLuint program);

// Where a program build reports; a NULL member keeps that report to itself.
typedef struct shaderUtils_reports {
    // A shader's info log when the driver has one, compiled or not.
    void (*shaderLog)(const char* log);
    // A program's info log after linking, when the driver has one.
    void (*programLog)(const char* log);
    // A failed stage: GL_VERTEX_SHADER or GL_FRAGMENT_SHADER (compile), 0
    // (link, with the program's name, deleted after this call).
    void (*failed)(GLenum stage, GLuint program);
} shaderUtils_reports;

// createProgram's build without the fragment prefix, reporting to the
// caller (reports NULL: silent). Program of the two sources, or 0 with
// nothing left behind.
GLuint shaderUtils_buildProgram(const char* vertexSource, const char* fragmentSource,
                                const shaderUtils_reports* reports);

#ifdef __cplusplus
}
#endif
