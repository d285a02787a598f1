#pragma once

/* Voice quality report: summarises the RTP packets of one received audio stream, interval by interval, into packet
 * count, loss and inter-arrival jitter, written as one line of JSON. A collector has no threads, locks or logging;
 * it belongs to one caller, which uses it from one thread at a time. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vqr_collector {
    char* key;
    int64_t base_sec;
    uint32_t base_ms;
    char* cp;
    char* dir;
    char* eqp;
    char* from;
    char* to;
    char* fmt;
    uint32_t seqnum;

    /* The current interval; zeroed together when it ends. */
    int64_t start_sec;
    int64_t start_usec;
    uint32_t ssrc;
    uint32_t count;
    double jitter;
    double max_diff;
    double avg_diff;
    uint16_t last_seq;
    uint16_t first_seq;
    uint32_t last_ts;
    uint32_t first_ts;
    uint32_t first_arrival;
    uint32_t last_arrival;
    double last_arrival_time;
    double diff_sum;

    /* The last report, kept until the next one. */
    int64_t report_start_sec;
    int64_t report_start_usec;
    int64_t report_stop_sec;
    int64_t report_stop_usec;
    uint32_t report_ssrc;
    uint32_t report_count;
    uint32_t report_lost;
    double report_plost;
    double report_jitter;
    double report_jitter_max;
    double report_jitter_avg;

    /* Set by the caller: seconds per reporting interval (0 = no periodic report), and the stream's RTP clock rate
     * in Hz (8000 at creation; 0 is read as 8000). */
    uint32_t period;
    uint32_t clock_rate;
} vqr_collector;

/* Allocates a zero-filled collector with clock rate 8000 into *out; answers 0, or -1 (and *out null) when memory
 * runs out. */
int vqr_new(vqr_collector** out);
/* Frees the collector and its texts; null is ignored. */
void vqr_destroy(vqr_collector* collector);
/* Replaces the text in *field (the address of one of the collector's texts) with a copy of value; a null value
 * leaves the field unset. */
void vqr_set_property(char** field, const char* value);
/* sessionKey is "key-seconds...": the part before the first "-" becomes the key, the leading digits after it the
 * seconds of the time base, advanced by elapsedMs and holding at the millisecond clock value nowMs. */
void vqr_set_session_key(vqr_collector* collector, const char* sessionKey, uint32_t elapsedMs, uint32_t nowMs);
/* Accounts one received packet at the millisecond clock value nowMs. *reported (when given) becomes 1 when a report
 * has just been made that the caller should send, else 0. Stream changes and periods are only checked when
 * reported is given. */
void vqr_on_rtp(vqr_collector* collector, uint32_t nowMs, const void* packet, size_t length, int* reported);
/* Fills the report from the current interval, which goes on, and counts the report. */
void vqr_make_report(vqr_collector* collector, uint32_t nowMs);
/* Writes the last report as JSON: at most size - 1 characters and a terminating zero. Answers the length of the
 * whole text, which exceeds size - 1 when it was cut. */
int vqr_make_json(const vqr_collector* collector, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
