/* Class record shared by the output objects: its first field is the name. */
#ifndef KVSDL_OBJCLASS_H
#define KVSDL_OBJCLASS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Class {
    const char *name;
} SDL_Class;

#ifdef __cplusplus
}
#endif

#endif
