#pragma once

// The field order of the issue tracker's records. Included only where records are read or written, so Boost.Fusion
// stays out of the record header.
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::BodyIssueUploads, token, filename, content_type)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::BodyIssue, subject, description, tracker_id, status_id, assigned_to_id,
                          priority_id, project_id, uploads)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::Body, issue)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::ResponseFileUpload, token)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::ResponseFile, upload)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::ResponseReportIssue, id)
BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssue::ResponseReport, issue)
