/* Everything of the thread, timer, video-output and audio-output layer. */
#ifndef KVSDL_H
#define KVSDL_H

#include "kvsdl_aout.h"
#include "kvsdl_audio.h"
#include "kvsdl_objclass.h"
#include "kvsdl_formats.h"
#include "kvsdl_mutex.h"
#include "kvsdl_thread.h"
#include "kvsdl_timer.h"
#include "kvsdl_vout.h"

#endif
