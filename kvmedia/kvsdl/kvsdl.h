/* Everything of the thread, timer, video-output and audio-output layer. */
#ifndef KVSDL_H
#define KVSDL_H

#include "kvsdl_aout.h"
#include "kvsdl_audio.h"
#include "kvsdl_class.h"
#include "kvsdl_fourcc.h"
#include "kvsdl_mutex.h"
#include "kvsdl_thread.h"
#include "kvsdl_timer.h"
#include "kvsdl_vout.h"

#endif
