/*
 * Compiles GLSL sources and links them into GL programs, passing driver logs and failures to a
 * caller's table of callbacks. Both public routes to a finished program end in
 * shaderUtils_buildProgram, which compiles the vertex stage, then the fragment stage, then links,
 * and stops at the first stage that fails. The single-step functions and createProgram use the
 * fixed printing table instead of one from the caller. No state is kept between calls, but a GL
 * context must be current on the calling thread.
 */
#include "render/shaderUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printShaderLog(const char* log)
{
    printf("compileShader:\n%s\n \n", log);
}

// The shader's info log goes to standard output; the program's is read so
// the driver can drop it, and not printed.
const shaderUtils_reports kPrinted = {printShaderLog, NULL, NULL};

// Reads an object's info log when it has one and hands it to report (NULL:
// read and dropped).
void readInfoLog(GLuint object, bool program, void (*report)(const char*))
{
    // Starts at 0 so that a query that fails and writes nothing counts as "no log".
    GLint logLength = 0;
    (program ? glGetProgramiv : glGetShaderiv)(object, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength <= 0) {
        return;
    }
    // GL's length already counts the terminator; the extra zeroed byte keeps the text terminated
    // even if the driver fills all logLength bytes.
    char* log = static_cast<char*>(calloc(static_cast<size_t>(logLength) + 1, 1));
    if (log) {
        (program ? glGetProgramInfoLog : glGetShaderInfoLog)(object, logLength, NULL, log);
        if (report) {
            report(log);
        }
        free(log);
    }
}

bool compileWith(GLuint* shader, GLenum type, const char* source, const shaderUtils_reports* reports)
{
    *shader = 0;
    GLuint s = glCreateShader(type);
    if (s == 0) {
        return false;
    }
    glShaderSource(s, 1, &source, NULL);
    glCompileShader(s);
    // Read before the status check, so warnings of a successful compile are reported too, and
    // before a failed shader is deleted along with its log.
    readInfoLog(s, false, reports ? reports->shaderLog : NULL);
    GLint status = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteShader(s);
        return false;
    }
    *shader = s;
    return true;
}

// A failed link leaves the program alive; deleting it is up to the caller.
bool linkWith(GLuint program, const shaderUtils_reports* reports)
{
    glLinkProgram(program);
    readInfoLog(program, true, reports ? reports->programLog : NULL);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

void reportFailure(const shaderUtils_reports* reports, GLenum stage, GLuint program)
{
    if (reports && reports->failed) {
        reports->failed(stage, program);
    }
}

}  // namespace

extern "C" {

const char* const fragmentPrefix = "";

const char* shaderUtils_fragmentPrefix(int rendererKind)
{
    return (rendererKind == 0 || rendererKind == 1) ? PANO_GLES_PRECISION_PREFIX : "";
}

bool compileShader(GLuint* shader, GLenum type, const char* source)
{
    return compileWith(shader, type, source, &kPrinted);
}

bool linkProgram(GLuint program)
{
    return linkWith(program, &kPrinted);
}

GLuint shaderUtils_buildProgram(const char* vertexSource, const char* fragmentSource,
                                const shaderUtils_reports* reports)
{
    if (!vertexSource || !fragmentSource) {
        return 0;
    }
    GLuint program = glCreateProgram();
    if (program == 0) {
        return 0;
    }
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    // Tracks the stage in progress: if the vertex compile fails it is still GL_VERTEX_SHADER, and
    // the fragment source is never compiled.
    GLenum failedStage = GL_VERTEX_SHADER;
    bool ok = compileWith(&vertexShader, GL_VERTEX_SHADER, vertexSource, reports);
    if (ok) {
        failedStage = GL_FRAGMENT_SHADER;
        ok = compileWith(&fragmentShader, GL_FRAGMENT_SHADER, fragmentSource, reports);
    }
    if (ok) {
        failedStage = 0;
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        ok = linkWith(program, reports);
    }
    // Attached shaders live on with the program; unattached ones go now.
    if (vertexShader) {
        glDeleteShader(vertexShader);
    }
    if (fragmentShader) {
        glDeleteShader(fragmentShader);
    }
    if (!ok) {
        // Must come before the delete, so the callback can still query the program.
        reportFailure(reports, failedStage, program);
        glDeleteProgram(program);
        return 0;
    }
    return program;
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
    // Works as a plain copy because calloc zeroed the buffer, so the first strcat finds its end at
    // byte 0.
    strcat(fragment, fragmentPrefix);
    strcat(fragment, fragmentSource);
    const GLuint program = shaderUtils_buildProgram(vertexSource, fragment, &kPrinted);
    // The sources can go now, since glShaderSource copied the text.
    free(fragment);
    return program;
}

}  // extern "C"
