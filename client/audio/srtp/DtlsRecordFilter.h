#pragma once

#include <openssl/bio.h>

// The "kelmora filter" BIO: stands between a DTLS SSL instance and the memory
// BIO that collects its output. It remembers the size of every record written
// (a write of several whole records counts as several), and
// answers the DTLS layer's pending, flush and MTU questions so that every
// record is written, and later sent, in a datagram of its own.
// BIO_ctrl_pending on the filter removes and answers the oldest write size
// (the sending loop is its only caller); 0 when none is queued.
// The method is process-wide and counted: every SSL instance takes it with
// init and gives it back with uninit; the last uninit frees it. Thread-safe.

// Makes the method (or takes the existing one); 0, or -1 when it cannot be made.
int kelmora_dtls_bio_filter_init();
// The current method, or null.
const BIO_METHOD *BIO_kelmora_dtls_filter();
// Gives the method back; the last user frees it.
void kelmora_dtls_bio_filter_uninit();

// What the filter answers to BIO_CTRL_DGRAM_QUERY_MTU.
constexpr int kFilterQueryMtu = 1350;
