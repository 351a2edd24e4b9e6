// The voice and audio family: gain, audio device and muting requests, local
// tones, and the programming of the module's audio profiles.
#pragma once

#include <windows.h>

// The module's audio family (CRadio::GetAudioFamily), found at start-up.
#define AUDIO_FAMILY_NONE 0u
#define AUDIO_FAMILY_M2M 1u
#define AUDIO_FAMILY_TZ58 2u

// The modem audio mode of no device.
#define AUDIO_MODE_NONE 255u

// A receive device (1 handset, 2 speaker, 3 headset, 4 car kit, 5, 32) as the
// modem's audio mode; AUDIO_MODE_NONE for any other.
BYTE ConvertToVekAudioMode(DWORD dwDevice);

// ---- request handlers (IOCTL functions 44, 45, 47, 48, 49) ----
HRESULT RILDrv_GetAudioGain(DWORD_PTR dwOpenData);
// The 16-byte gain record; params must have 0x1 or 0x2.
HRESULT RILDrv_SetAudioGain(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
// The 16-byte device record; params must have 0x1 or 0x2; the receive device is queued.
HRESULT RILDrv_SetAudioDevices(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetAudioMuting(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetAudioMuting(DWORD_PTR dwOpenData, DWORD dwMute);
