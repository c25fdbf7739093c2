#include "render/shaderUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

const char* const fragmentPrefix = "";

const char* shaderUtils_fragmentPrefix(int rendererKind)
{
    return (rendererKind == 0 || rendererKind == 1) ? PANO_GLES_PRECISION_PREFIX : "";
}

bool compileShader(GLuint* shader, GLenum type, const char* source)
{
    *shader = 0;
    GLuint s = glCreateShader(type);
    if (s == 0) {
        return false;
    }
    glShaderSource(s, 1, &source, NULL);
    glCompileShader(s);
    GLint logLength = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        char* log = static_cast<char*>(calloc(static_cast<size_t>(logLength) + 1, 1));
        if (log) {
            glGetShaderInfoLog(s, logLength, NULL, log);
            printf("compileShader:\n%s\n \n", log);
            free(log);
        }
    }
    GLint status = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteShader(s);
        return false;
    }
    *shader = s;
    return true;
}

bool linkProgram(GLuint program)
{
    glLinkProgram(program);
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        // Read so the driver can drop it; not printed.
        char* log = static_cast<char*>(calloc(static_cast<size_t>(logLength) + 1, 1));
        if (log) {
            glGetProgramInfoLog(program, logLength, NULL, log);
            free(log);
        }
    }
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

GLuint createProgram(const char* vertexSource, const char* fragmentSource)
{
    if (!vertexSource || !fragmentSource) {
        return 0;
    }
    const size_t length = strlen(fragmentPrefix) + strlen(fragmentSource) + 2;
    char* fragment = static_cast<char*>(calloc(length, 1));
    if (!fragment) {
        return 0;
    }
    strcat(fragment, fragmentPrefix);
    strcat(fragment, fragmentSource);

    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = glCreateProgram();
    bool ok = program != 0 && compileShader(&vertexShader, GL_VERTEX_SHADER, vertexSource) &&
              compileShader(&fragmentShader, GL_FRAGMENT_SHADER, fragment);
    if (ok) {
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        ok = linkProgram(program);
    }
    // Attached shaders live on with the program; unattached ones go now.
    if (vertexShader) {
        glDeleteShader(vertexShader);
    }
    if (fragmentShader) {
        glDeleteShader(fragmentShader);
    }
    free(fragment);
    if (!ok) {
        if (program) {
            glDeleteProgram(program);
        }
        return 0;
    }
    return program;
}

}  // extern "C"
