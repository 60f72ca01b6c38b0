#pragma once
// AudioToolbox's extended audio file service for a headless host, over libsndfile. A file is opened by
// URL, describes its data format and length, takes a client format (linear PCM, interleaved, 16-bit signed
// integers or 32-bit floats, at the file's rate and channel count) and reads or seeks frame-wise. Failures
// return the platform's non-zero status codes; nothing is thrown.
#include <cstdint>

typedef int32_t OSStatus;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint8_t UInt8;
typedef uint8_t Boolean;
typedef long CFIndex;

enum : OSStatus {
  noErr = 0,
  kAudio_ParamError = -50,
  kAudio_FileNotFoundError = -43,
  kAudioFileUnspecifiedError = 0x7768743F,          // 'wht?'
  kAudioFileUnsupportedFileTypeError = 0x7479703F,  // 'typ?'
  kAudioFileInvalidFileError = 0x6474613F,          // 'dta?'
  kAudioFileUnsupportedPropertyError = 0x7074793F,  // 'pty?'
  kAudioFileBadPropertySizeError = 0x2173697A,      // '!siz'
  kAudioConverterErr_FormatNotSupported = 0x666D743F,  // 'fmt?'
  kExtAudioFileError_InvalidProperty = -66561,
  kExtAudioFileError_InvalidPropertySize = -66562,
  kExtAudioFileError_NonPCMClientFormat = -66563,
  kExtAudioFileError_InvalidChannelMap = -66564,
  kExtAudioFileError_InvalidOperationOrder = -66565,
  kExtAudioFileError_InvalidDataFormat = -66566,
  kExtAudioFileError_MaxPacketSizeUnknown = -66567,
  kExtAudioFileError_InvalidSeek = -66568,
};

// Four-character codes, as the platform spells them.
constexpr UInt32 qnFourCC(const char (&s)[5]) {
  return (static_cast<UInt32>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[2])) << 8) | static_cast<UInt32>(static_cast<unsigned char>(s[3]));
}

enum : UInt32 {
  kAudioFormatLinearPCM = qnFourCC("lpcm"),
  kAudioFormatFLAC = qnFourCC("flac"),
  kAudioFormatMPEGLayer3 = qnFourCC(".mp3"),
  kAudioFormatOggVorbis = qnFourCC("vorb"),  // the host's own code: the platform has no Vorbis reader
};

enum : UInt32 {
  kAudioFormatFlagIsFloat = 1U << 0,
  kAudioFormatFlagIsBigEndian = 1U << 1,
  kAudioFormatFlagIsSignedInteger = 1U << 2,
  kAudioFormatFlagIsPacked = 1U << 3,
  kAudioFormatFlagIsNonInterleaved = 1U << 5,
  kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger,
  kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
  kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
};

struct AudioStreamBasicDescription {
  double mSampleRate;
  UInt32 mFormatID;
  UInt32 mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "the platform's layout");

struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
};
struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};

typedef UInt32 ExtAudioFilePropertyID;
enum : ExtAudioFilePropertyID {
  kExtAudioFileProperty_FileDataFormat = qnFourCC("ffmt"),
  kExtAudioFileProperty_ClientDataFormat = qnFourCC("cfmt"),
  kExtAudioFileProperty_FileLengthFrames = qnFourCC("#frm"),
};

// A file URL (CoreFoundation's CFURL, the file-system form only).
struct __CFURL;
typedef const __CFURL* CFURLRef;
typedef const void* CFAllocatorRef;
constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
// Null for a null or empty path. The caller releases the URL with CFRelease.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
void CFRelease(CFURLRef url);

struct OpaqueExtAudioFile;
typedef OpaqueExtAudioFile* ExtAudioFileRef;

OSStatus ExtAudioFileOpenURL(CFURLRef inURL, ExtAudioFileRef* outExtAudioFile);
OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void* inPropertyData);
// Reads up to *ioNumberFrames frames in the client format into the one interleaved buffer of ioData;
// *ioNumberFrames becomes the count delivered (0 at the end of the file).
OSStatus ExtAudioFileRead(ExtAudioFileRef inExtAudioFile, UInt32* ioNumberFrames, AudioBufferList* ioData);
// Positions at a frame of the file, 0 to the file's length (the end) inclusive.
OSStatus ExtAudioFileSeek(ExtAudioFileRef inExtAudioFile, SInt64 inFrameOffset);
OSStatus ExtAudioFileTell(ExtAudioFileRef inExtAudioFile, SInt64* outFrameOffset);
