/* Four-character codes of picture formats, lowest byte first. */
#ifndef KVSDL_FORMATS_H
#define KVSDL_FORMATS_H

#include <stdint.h>

#define SDL_FOURCC(a, b, c, d) \
    (((uint32_t)(uint8_t)(a)) | ((uint32_t)(uint8_t)(b) << 8) | \
     ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

#define SDL_FCC_I420 SDL_FOURCC('I', '4', '2', '0') /* YUV 4:2:0, three planes */
#define SDL_FCC_NV12 SDL_FOURCC('N', 'V', '1', '2') /* Y plane + interleaved UV */
#define SDL_FCC_I4AL SDL_FOURCC('I', '4', 'A', 'L') /* YUV 4:4:4, 10-bit little-endian */
#define SDL_FCC_RV32 SDL_FOURCC('R', 'V', '3', '2') /* default preference of the core */
#define SDL_FCC__ES2 SDL_FOURCC('_', 'E', 'S', '2') /* preference that maps NV12 to I420 */

#endif
