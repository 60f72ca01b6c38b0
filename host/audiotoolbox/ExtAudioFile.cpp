/*
 * Decodes sound files through libsndfile into PCM that the caller reads frame by frame. An open
 * turns the URL's path into a libsndfile handle, derives the file's own format from it and starts
 * with that as the client format. Setting a client format only validates and stores it; the
 * conversion happens in the read, which picks the libsndfile call matching the stored sample type.
 * Reads, seeks and tells share the handle's one position. Every successful open needs a dispose,
 * while the URL is released separately.
 */
#include "audiotoolbox/ExtAudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

struct __CFURL {
  std::string path;
};

// One open file. It owns sf, which ExtAudioFileDispose closes, and info keeps the frame count that
// bounds seeks.
struct OpaqueExtAudioFile {
  SNDFILE* sf{nullptr};
  SF_INFO info{};
  AudioStreamBasicDescription fileFormat{};
  AudioStreamBasicDescription clientFormat{};
  // True only when clientFormat passed clientSample, which is narrower than being linear PCM: a
  // 24-bit PCM file starts out false and cannot be read until a client format is set.
  bool clientIsPCM{false};
};

namespace {

// The file's own format as the platform describes it: linear PCM with its sample layout, or the codec.
AudioStreamBasicDescription describeFile(const SF_INFO& info) {
  AudioStreamBasicDescription d{};
  d.mSampleRate = info.samplerate;
  d.mChannelsPerFrame = static_cast<UInt32>(info.channels);
  // libsndfile packs container, sample coding and byte order into one integer, so each part is
  // masked out before it is compared.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  switch (major) {
    case SF_FORMAT_FLAC:
      // The codec cases return early and leave the bit and byte sizes at zero, since compressed
      // data has no fixed size per frame.
      d.mFormatID = kAudioFormatFLAC;
      return d;
    case SF_FORMAT_OGG:
      d.mFormatID = kAudioFormatOggVorbis;
      return d;
    case SF_FORMAT_MPEG:
      d.mFormatID = kAudioFormatMPEGLayer3;
      d.mFramesPerPacket = 1152;
      return d;
    default:
      break;
  }
  // Stays 0 for codings without a fixed sample size. The description then carries neither the
  // float nor the signed flag, so clientSample refuses it and the caller must set a client format.
  UInt32 bits = 0;
  UInt32 flags = kAudioFormatFlagIsPacked;
  switch (sub) {
    case SF_FORMAT_PCM_S8: bits = 8; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_16: bits = 16; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_24: bits = 24; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_32: bits = 32; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_FLOAT: bits = 32; flags |= kAudioFormatFlagIsFloat; break;
    case SF_FORMAT_DOUBLE: bits = 64; flags |= kAudioFormatFlagIsFloat; break;
    default: break;  // a compressed sample coding (ADPCM, law): no fixed sample size
  }
  if ((info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG || major == SF_FORMAT_AIFF) {
    // Single-byte samples have no byte order. For wider ones the flag makes clientSample refuse
    // the file's own format, so a 16-bit AIFF needs a client format before its first read.
    if (bits > 8) flags |= kAudioFormatFlagIsBigEndian;
  }
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags = flags;
  d.mBitsPerChannel = bits;
  d.mFramesPerPacket = 1;
  // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes; a PCM packet is one frame, so both sizes
  // agree.
  d.mBytesPerFrame = bits / 8 * d.mChannelsPerFrame;
  d.mBytesPerPacket = d.mBytesPerFrame;
  return d;
}

enum class Sample { Int16, Int32, Float32 };

// The client formats this reader converts to: interleaved, packed, native-endian linear PCM of 16 or 32
// bits at the file's rate and channel count (no resampling and no channel mapping).
bool clientSample(const AudioStreamBasicDescription& c, const AudioStreamBasicDescription& file, Sample* out) {
  if (c.mFormatID != kAudioFormatLinearPCM) return false;
  if ((c.mFormatFlags & (kAudioFormatFlagIsNonInterleaved | kAudioFormatFlagIsBigEndian)) != 0) return false;
  if (c.mChannelsPerFrame != file.mChannelsPerFrame || c.mFramesPerPacket != 1) return false;
  // Rates are doubles here while libsndfile reports whole hertz, so a difference of up to half a
  // hertz counts as equal.
  if (std::fabs(c.mSampleRate - file.mSampleRate) > 0.5) return false;
  const UInt32 bytes = c.mBitsPerChannel / 8;
  // Packing is checked by arithmetic, not by the packed flag: 32-bit stereo must state 8 bytes per
  // frame and per packet. A padded layout fails here.
  if (c.mBytesPerFrame != bytes * c.mChannelsPerFrame || c.mBytesPerPacket != c.mBytesPerFrame) return false;
  if ((c.mFormatFlags & kAudioFormatFlagIsFloat) != 0) {
    if (c.mBitsPerChannel != 32) return false;
    *out = Sample::Float32;
    return true;
  }
  if ((c.mFormatFlags & kAudioFormatFlagIsSignedInteger) == 0) return false;
  if (c.mBitsPerChannel == 16) {
    *out = Sample::Int16;
    return true;
  }
  if (c.mBitsPerChannel == 32) {
    *out = Sample::Int32;
    return true;
  }
  // Other signed widths, such as 8 and 24 bits, end here. The output is written only on success,
  // so callers must test the result before using it.
  return false;
}

}  // namespace

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean) {
  if (buffer == nullptr || bufLen <= 0) return nullptr;
  auto* url = new (std::nothrow) __CFURL();
  if (url == nullptr) return nullptr;
  url->path.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
  // A representation ends at its first NUL, as the platform reads it.
  url->path.resize(std::strlen(url->path.c_str()));
  // A buffer that starts with a NUL is cut to nothing above and gets the same null result as an
  // empty one.
  if (url->path.empty()) {
    delete url;
    return nullptr;
  }
  return url;
}

void CFRelease(CFURLRef url) { delete url; }

OSStatus ExtAudioFileOpenURL(CFURLRef inURL, ExtAudioFileRef* outExtAudioFile) {
  if (inURL == nullptr || outExtAudioFile == nullptr) return kAudio_ParamError;
  *outExtAudioFile = nullptr;
  // libsndfile expects the format field to be zero when opening for reading, apart from raw files,
  // so the zero initialisation matters.
  SF_INFO info{};
  // A failed open writes the library's one global error (its code and text): opens on the audio threads take
  // turns, so each failure reads its own.
  static std::mutex openLock;
  std::unique_lock<std::mutex> lock(openLock);
  SNDFILE* sf = sf_open(inURL->path.c_str(), SFM_READ, &info);
  if (sf == nullptr) {
    // Must be read before the lock is released, or another thread's failed open could replace the
    // code.
    const int err = sf_error(nullptr);
    lock.unlock();
    // Why it failed, only on the failure path (opening stays one system call on the way to a sound).
    struct stat st {};
    // Any failure to stat the path counts as not found, including a directory on the way that
    // cannot be searched.
    if (::stat(inURL->path.c_str(), &st) != 0) return kAudio_FileNotFoundError;
    if (!S_ISREG(st.st_mode)) return kAudioFileUnspecifiedError;
    return err == SF_ERR_UNRECOGNISED_FORMAT ? kAudioFileUnsupportedFileTypeError : kAudioFileInvalidFileError;
  }
  lock.unlock();
  // Later code relies on a positive channel count: ExtAudioFileRead divides by a frame size that
  // is a multiple of it.
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(sf);
    return kAudioFileInvalidFileError;
  }
  auto* file = new (std::nothrow) OpaqueExtAudioFile();
  if (file == nullptr) {
    // No file object owns the handle yet, so it is closed here; after the assignment below,
    // ExtAudioFileDispose is responsible for it.
    sf_close(sf);
    return kAudioFileUnspecifiedError;
  }
  file->sf = sf;
  file->info = info;
  file->fileFormat = describeFile(info);
  // Until a client format is set, reads deliver the file's own format, which only linear PCM allows.
  file->clientFormat = file->fileFormat;
  Sample s;
  // Only the yes or no is kept; the read derives the sample type again from the stored format. A
  // 16-bit WAV can be read at once, a FLAC file cannot.
  file->clientIsPCM = clientSample(file->clientFormat, file->fileFormat, &s);
  *outExtAudioFile = file;
  return noErr;
}

OSStatus ExtAudioFileDispose(ExtAudioFileRef f) {
  if (f == nullptr) return kAudio_ParamError;
  if (f->sf != nullptr) sf_close(f->sf);
  delete f;
  return noErr;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef f, ExtAudioFilePropertyID id, UInt32* ioSize, void* out) {
  if (f == nullptr || ioSize == nullptr || out == nullptr) return kAudio_ParamError;
  switch (id) {
    case kExtAudioFileProperty_FileDataFormat:
    case kExtAudioFileProperty_ClientDataFormat:
      // ioSize is the caller's capacity on entry and the size written on success. A larger buffer
      // is accepted here, whereas ExtAudioFileSetProperty demands the exact size.
      if (*ioSize < sizeof(AudioStreamBasicDescription)) return kExtAudioFileError_InvalidPropertySize;
      std::memcpy(out, id == kExtAudioFileProperty_FileDataFormat ? &f->fileFormat : &f->clientFormat,
                  sizeof(AudioStreamBasicDescription));
      *ioSize = sizeof(AudioStreamBasicDescription);
      return noErr;
    case kExtAudioFileProperty_FileLengthFrames: {
      if (*ioSize < sizeof(SInt64)) return kExtAudioFileError_InvalidPropertySize;
      const SInt64 frames = f->info.frames;
      // Copied bytewise because the untyped output pointer carries no promise of alignment.
      std::memcpy(out, &frames, sizeof frames);
      *ioSize = sizeof(SInt64);
      return noErr;
    }
    default:
      return kExtAudioFileError_InvalidProperty;
  }
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef f, ExtAudioFilePropertyID id, UInt32 size, const void* data) {
  if (f == nullptr || data == nullptr) return kAudio_ParamError;
  if (id != kExtAudioFileProperty_ClientDataFormat) {
    return id == kExtAudioFileProperty_FileDataFormat || id == kExtAudioFileProperty_FileLengthFrames
               ? kExtAudioFileError_InvalidOperationOrder  // read-only once the file is open
               : kExtAudioFileError_InvalidProperty;
  }
  if (size != sizeof(AudioStreamBasicDescription)) return kExtAudioFileError_InvalidPropertySize;
  AudioStreamBasicDescription c;
  std::memcpy(&c, data, sizeof c);
  if (c.mFormatID != kAudioFormatLinearPCM) return kExtAudioFileError_NonPCMClientFormat;
  Sample s;
  // The candidate is checked as a local copy, so a refused format leaves the previous client
  // format in force.
  if (!clientSample(c, f->fileFormat, &s)) return kAudioConverterErr_FormatNotSupported;
  f->clientFormat = c;
  f->clientIsPCM = true;
  return noErr;
}

OSStatus ExtAudioFileRead(ExtAudioFileRef f, UInt32* ioNumberFrames, AudioBufferList* ioData) {
  if (f == nullptr || ioNumberFrames == nullptr || ioData == nullptr) return kAudio_ParamError;
  if (!f->clientIsPCM) {
    *ioNumberFrames = 0;
    return kExtAudioFileError_NonPCMClientFormat;
  }
  // Interleaved data means one buffer holding all channels, and its channel count must match the
  // client format.
  if (ioData->mNumberBuffers != 1 || ioData->mBuffers[0].mData == nullptr ||
      ioData->mBuffers[0].mNumberChannels != f->clientFormat.mChannelsPerFrame) {
    *ioNumberFrames = 0;
    return kAudio_ParamError;
  }
  // Never zero here: clientIsPCM guarantees samples of 2 or 4 bytes, and the open refused files
  // without channels.
  const UInt32 bpf = f->clientFormat.mBytesPerFrame;
  // Never write past the buffer the caller described.
  UInt32 frames = *ioNumberFrames;
  // A 4096-byte buffer with 4-byte frames fits 1024, so a request for 2000 frames is cut to 1024.
  // A partial frame at the end of the buffer is not used.
  const UInt32 fits = ioData->mBuffers[0].mDataByteSize / bpf;
  if (frames > fits) frames = fits;
  Sample s = Sample::Int16;
  // Cannot fail at this point, because clientIsPCM is set only after the same check passed on
  // these two formats.
  clientSample(f->clientFormat, f->fileFormat, &s);
  sf_count_t got = 0;
  void* dst = ioData->mBuffers[0].mData;
  if (frames > 0) {
    switch (s) {
      // The readf calls count frames, not samples, and convert from the file's coding to the type
      // of the destination.
      case Sample::Int16: got = sf_readf_short(f->sf, static_cast<short*>(dst), frames); break;
      case Sample::Int32: got = sf_readf_int(f->sf, static_cast<int*>(dst), frames); break;
      case Sample::Float32: got = sf_readf_float(f->sf, static_cast<float*>(dst), frames); break;
    }
  }
  if (got < 0) got = 0;
  *ioNumberFrames = static_cast<UInt32>(got);
  // This replaces the capacity with the bytes delivered. A caller reusing the list must restore
  // the full size before the next read, or a short read also limits the following ones.
  ioData->mBuffers[0].mDataByteSize = static_cast<UInt32>(got) * bpf;
  // An error counts only when nothing was delivered; frames decoded before it are returned with
  // noErr. Zero frames without an error is the end of the file.
  if (got == 0 && frames > 0 && sf_error(f->sf) != SF_ERR_NO_ERROR) return kAudioFileInvalidFileError;
  return noErr;
}

OSStatus ExtAudioFileSeek(ExtAudioFileRef f, SInt64 frame) {
  if (f == nullptr) return kAudio_ParamError;
  // The length itself is a valid target: a file of 1000 frames accepts 0 to 1000, and a read at
  // 1000 delivers none.
  if (frame < 0 || frame > f->info.frames) return kExtAudioFileError_InvalidSeek;
  if (sf_seek(f->sf, frame, SEEK_SET) < 0) return kExtAudioFileError_InvalidSeek;
  return noErr;
}

OSStatus ExtAudioFileTell(ExtAudioFileRef f, SInt64* out) {
  if (f == nullptr || out == nullptr) return kAudio_ParamError;
  // Moving by zero from the current position changes nothing and returns where the next read
  // starts.
  const sf_count_t at = sf_seek(f->sf, 0, SEEK_CUR);
  if (at < 0) return kAudioFileInvalidFileError;
  *out = at;
  return noErr;
}
