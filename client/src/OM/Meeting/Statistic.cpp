/*
 * Gives script the call statistics of the current conference and the switches for them. Each call
 * finds the statistic controller afresh through the meeting controller and its conference.
 * getState copies the whole state into nested maps, one per video stream, so a page gets a
 * snapshot and must call again for newer figures. Outside a conference getState gives undefined
 * and the other calls do nothing.
 */
#include "OM/Meeting/Statistic.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/Conference/IStatisticController.h"
#include "Meeting/IMeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace OM {

using sciter::value;

namespace {

// Any missing link ends the chain with null, which callers must test. The conference is a plain
// pointer and is not kept beyond this call.
std::shared_ptr<::Meeting::IStatisticController> statisticController() {
    const auto meetings = ::Meeting::getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    return conference ? conference->getStatisticController() : nullptr;
}

// One shape for outgoing and incoming streams, so a page can show both with the same code. The
// keys are what script reads; a field added to VideoStreamStats stays unseen until it is added
// here.
value streamValue(const ::Meeting::IStatisticController::State::VideoStreamStats& s) {
    value m = value::make_map();
    m.set_item("bitrate", value(s.bitrate));
    m.set_item("txBytes", value(s.txBytes));
    m.set_item("txPackets", value(s.txPackets));
    m.set_item("rtxBytes", value(s.rtxBytes));
    m.set_item("rtxPackets", value(s.rtxPackets));
    m.set_item("resolution", value(s.resolution));
    m.set_item("framesDecoded", value(s.framesDecoded));
    m.set_item("fps", value(s.fps));
    m.set_item("keyFrames", value(s.keyFrames));
    m.set_item("deltaFrames", value(s.deltaFrames));
    m.set_item("fractionLost", value(s.fractionLost));
    m.set_item("cumulativeLost", value(s.cumulativeLost));
    m.set_item("jitter", value(s.jitter));
    m.set_item("nackPackets", value(s.nackPackets));
    m.set_item("nackRequests", value(s.nackRequests));
    m.set_item("blackStream", value(s.blackStream));
    return m;
}

value stateValue(const ::Meeting::IStatisticController::State& s) {
    value m = value::make_map();
    m.set_item("shown", value(s.shown));
    // The three outgoing streams have fixed keys and are present in every state map, whether or
    // not anything is being sent.
    m.set_item("statsOut720", streamValue(s.statsOut720));
    m.set_item("statsOut360", streamValue(s.statsOut360));
    m.set_item("statsOut180", streamValue(s.statsOut180));
    // Incoming streams vary in number, so they form an array in the controller's order. It is
    // created up front and stays an empty array, not undefined, when there are none.
    value in = value::make_array();
    for (const auto& stream : s.statsIn) in.append(streamValue(stream));
    m.set_item("statsIn", in);
    // Screen sharing has only byte counts and bitrates for each direction, so it gets a small map
    // of its own instead of the streamValue shape.
    value screen = value::make_map();
    screen.set_item("inBytes", value(s.statsSS.inBytes));
    screen.set_item("outBytes", value(s.statsSS.outBytes));
    screen.set_item("inBitrate", value(s.statsSS.inBitrate));
    screen.set_item("outBitrate", value(s.statsSS.outBitrate));
    m.set_item("statsSS", screen);
    m.set_item("totalInBitrate", value(s.totalInBitrate));
    m.set_item("totalOutBitrate", value(s.totalOutBitrate));
    m.set_item("totalInBytes", value(s.totalInBytes));
    m.set_item("totalOutBytes", value(s.totalOutBytes));
    m.set_item("sourceFrame", value(s.sourceFrame));
    m.set_item("scaledFrame", value(s.scaledFrame));
    m.set_item("sourceRate", value(s.sourceRate));
    m.set_item("preEncodedRate", value(s.preEncodedRate));
    m.set_item("postEncodedRate", value(s.postEncodedRate));
    m.set_item("overuseEnabled", value(s.overuseEnabled));
    m.set_item("simulateOveruse", value(s.simulateOveruse));
    m.set_item("p2pEnabled", value(s.p2pEnabled));
    return m;
}

}  // namespace

value Statistic::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = statisticController();
    return controller ? stateValue(controller->getState()) : value();
}

void Statistic::show() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = statisticController()) controller->show();
}

void Statistic::close() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = statisticController()) controller->close();
}

// The parameter is a plain bool, so the script value is converted by the method binding before
// this runs.
void Statistic::setSimulateOveruse(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = statisticController()) controller->setSimulateOveruse(on);
}

som_passport_t* Statistic::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // One static passport for all instances. The current overuse setting is read from getState as
    // "simulateOveruse", since no property is listed for it.
    static sciter::om::passport_def def("Statistic",
                                        {
                                            method<&Statistic::getState>("getState"),
                                            method<&Statistic::show>("show"),
                                            method<&Statistic::close>("close"),
                                            method<&Statistic::setSimulateOveruse>("setSimulateOveruse"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
