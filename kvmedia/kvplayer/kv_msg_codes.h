/* Message and request codes of the player core. */
#ifndef KV_MSG_CODES_H
#define KV_MSG_CODES_H

/* The two parameters of FFP_MSG_ERROR: the decoder refuses the stream (the
 * user may reopen with another decoder), or the medium cannot be played on
 * (no stream could be opened, the read thread ended on an error, a decoded
 * picture could not be handed to the video output). */
#define FFP_ERROR_NOT_SUPPORT   (-400)
#define FFP_ERROR_PLAYBACK_FAILED 0

#define FFP_MSG_FLUSH                    0
#define FFP_MSG_ERROR                    100 /* param1: FFP_ERROR_NOT_SUPPORT or FFP_ERROR_PLAYBACK_FAILED */
#define FFP_MSG_PREPARED                 200
#define FFP_MSG_COMPLETED                300
#define FFP_MSG_VIDEO_SIZE_CHANGED       400 /* param1: width, param2: height */
#define FFP_MSG_SAR_CHANGED              401 /* param1: numerator, param2: denominator */
#define FFP_MSG_VIDEO_RENDERING_START    402
#define FFP_MSG_AUDIO_RENDERING_START    403
#define FFP_MSG_VIDEO_ROTATION_CHANGED   404 /* param1: degrees */
#define FFP_MSG_BUFFERING_START          500
#define FFP_MSG_BUFFERING_END            501
#define FFP_MSG_BUFFERING_UPDATE         502 /* param1: playable ms or -1, param2: percent */
#define FFP_MSG_SEEK_COMPLETE            600 /* param1: target ms, param2: result */
#define FFP_MSG_PLAYBACK_STATE_CHANGED   700
#define FFP_MSG_VIDEO_READ_STATISTICS    800 /* param1: bytes, param2: non-key packets */
#define FFP_MSG_VIDEO_DECODE_FPS         850
#define FFP_MSG_VIDEO_GOP_SIZE           851

#define FFP_REQ_START                    20001
#define FFP_REQ_PAUSE                    20002
#define FFP_REQ_SEEK                     20003 /* param1: target ms */

#endif
