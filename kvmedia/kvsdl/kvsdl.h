/* Everything of the thread, timer, video-output and audio-output layer. */
#ifndef KVSDL_H
#define KVSDL_H

#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_audio.h"
#include "kvmedia/kvsdl/kvsdl_objclass.h"
#include "kvmedia/kvsdl/kvsdl_formats.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "kvmedia/kvsdl/kvsdl_thread.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "kvmedia/kvsdl/kvsdl_vout.h"

#endif
