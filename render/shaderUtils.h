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
GLuint createProgram(const char* vertexSource, const char* fragmentSource);
// Compiles one shader; on failure the shader is deleted and *shader is 0.
bool compileShader(GLuint* shader, GLenum type, const char* source);
bool linkProgram(GLuint program);

#ifdef __cplusplus
}
#endif
