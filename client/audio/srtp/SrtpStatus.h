#pragma once

// Status integers of the audio stack: 0 is success, everything else names a
// failure. The values are those of the SIP stack the call code was written
// against, so status numbers in logs and results keep their meaning.
namespace pjstatus {

constexpr int PJ_SUCCESS = 0;
constexpr int PJ_EUNKNOWN = 70001;
constexpr int PJ_EPENDING = 70002;
constexpr int PJ_EINVAL = 70004;
constexpr int PJ_ENOMEM = 70007;
constexpr int PJ_ETOOMANY = 70010;
constexpr int PJ_ENOTSUP = 70012;
constexpr int PJ_ETOOBIG = 70017;
constexpr int PJ_ETOOSMALL = 70019;
constexpr int PJ_EIGNORED = 70020;
constexpr int PJ_EAFNOTSUP = 70022;

constexpr int PJMEDIA_SDP_EINATTR = 220027;
constexpr int PJMEDIA_SDP_EINPROTO = 220036;
constexpr int PJMEDIA_SRTP_ECRYPTONOTMATCH = 220220;
constexpr int PJMEDIA_SRTP_EINKEYLEN = 220221;
constexpr int PJMEDIA_SRTP_ENOTSUPCRYPTO = 220222;
constexpr int PJMEDIA_SRTP_ESDPAMBIGUEANS = 220223;
constexpr int PJMEDIA_SRTP_ESDPDUPCRYPTOTAG = 220224;
constexpr int PJMEDIA_SRTP_ESDPINCRYPTO = 220225;
constexpr int PJMEDIA_SRTP_ESDPINCRYPTOTAG = 220226;
constexpr int PJMEDIA_SRTP_ESDPINTRANSPORT = 220227;
constexpr int PJMEDIA_SRTP_ESDPREQCRYPTO = 220228;
constexpr int PJMEDIA_SRTP_EKEYNOTREADY = 220230;
constexpr int PJMEDIA_SRTP_DTLS_ENOCRYPTO = 220240;
constexpr int PJMEDIA_SRTP_DTLS_EPEERNOCERT = 220241;
constexpr int PJMEDIA_SRTP_DTLS_EFPNOTMATCH = 220242;
constexpr int PJMEDIA_SRTP_DTLS_ENOFPRINT = 220243;
constexpr int PJMEDIA_SRTP_DTLS_ENOPROFILE = 220244;

// libsrtp error e is reported as kLibSrtpErrorBase + e.
constexpr int kLibSrtpErrorBase = 259799;
// OpenSSL errors are mapped into this space (DtlsKeying::statusFromSslError).
constexpr int kSslErrorBase = 470000;

} // namespace pjstatus

// The text of libsrtp error code `code`; "Unknown libsrtp error %d" for codes
// outside 0..24 (a static buffer: not for concurrent use with unknown codes).
const char *get_libsrtp_errstr(int code);
// Text of a status of this stack: libsrtp statuses through get_libsrtp_errstr,
// others as their number.
const char *statusText(int status, char *buffer, int length);
