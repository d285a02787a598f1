#pragma once

// The JSON field order of every record. Included only by the code that reads or writes records, so Boost.Fusion
// stays out of the record header.
#include "WebAPI/Data/WebData.h"

#include "cvn_webservices/rz/web/Cache.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(rz::web::AccessTokenCache, access_token, refresh_token)

BOOST_FUSION_ADAPT_STRUCT(web::Number, id, country_id, country_code, country_name, dial_in_number, in_country_format,
                          international_format)
BOOST_FUSION_ADAPT_STRUCT(web::Subscription::ManagedSettings::AudioSettings, change)
BOOST_FUSION_ADAPT_STRUCT(web::Subscription::ManagedSettings, audio_settings)
BOOST_FUSION_ADAPT_STRUCT(web::Subscription::Customizations, bundle_trial_ended_message, softphone, softphone_enabled,
                          softphone_voicemail, softphone_callforwarding, softphone_callforwarding_number,
                          softphone_callforwarding_schedule, softphone_callforwarding_schedule_start,
                          softphone_callforwarding_schedule_end, suppress_softphone_change, suppress_heart_badge,
                          softphone_ringing, softphone_sms_enabled, application_conference_leave)
BOOST_FUSION_ADAPT_STRUCT(web::Subscription::AudioAttrs, entry_and_exit_tone, announce_caller_count, display_al,
                          ask_job_code, conference_recording, chat, wait_for_host, continue_without_host,
                          conference_dialout_policy, conference_lobby, conference_subconf_policy,
                          conference_subconf_rooms, conference_maxduration, conference_ss_policy,
                          conference_video_policy, conference_chat_message_host, conference_chat_message_public,
                          conference_chat_message_private, invite_show_international_numbers)
BOOST_FUSION_ADAPT_STRUCT(web::Subscription, id, first_name, last_name, access_code, meeting_url, status, email,
                          email_verification_state, user_id, subscriber_pin, country_id, country_code, toll_numbers,
                          screen_sharing_numbers, toll_free_numbers, origination_numbers, one_numbers,
                          premium_toll_numbers, default_number, products, ws_token, managed, managed_settings,
                          customizations, audio_attrs, current_storage_size, max_storage_size, resource_password,
                          resource_password_scope, time_zone_id)
BOOST_FUSION_ADAPT_STRUCT(web::CreateSubscription, access_token, refresh_token, subscription)
BOOST_FUSION_ADAPT_STRUCT(web::Equipment, sbc_url)
BOOST_FUSION_ADAPT_STRUCT(web::PhoneNumberBinding, redirect_did)
BOOST_FUSION_ADAPT_STRUCT(web::SubscriptionsAvatars::Avatar, id, avatar, show_heart_badge)
BOOST_FUSION_ADAPT_STRUCT(web::SubscriptionsAvatars, subscriptions)

BOOST_FUSION_ADAPT_STRUCT(web::User, id, enable_presence)
BOOST_FUSION_ADAPT_STRUCT(web::CountryCode, country_code)
BOOST_FUSION_ADAPT_STRUCT(web::ConferenceInvite, email_template, email_template_html)
BOOST_FUSION_ADAPT_STRUCT(web::SharedConfig::V4, access_token, refresh_token, token_type, expires_in, scope)
BOOST_FUSION_ADAPT_STRUCT(web::SharedConfig, access_token, v4, meeting_url, no_conference, subscription_id,
                          original_site, locale, name, email, resource_password)
BOOST_FUSION_ADAPT_STRUCT(web::CheckPassword, error)
BOOST_FUSION_ADAPT_STRUCT(web::Country, id, name, code)
BOOST_FUSION_ADAPT_STRUCT(web::SoftphoneCountry, country, type)
BOOST_FUSION_ADAPT_STRUCT(web::SoftphoneCountries, domestic, international)
BOOST_FUSION_ADAPT_STRUCT(web::Recording, id, conference_number, description, resource_password_required, recording_url)
BOOST_FUSION_ADAPT_STRUCT(web::ShortURL, short_url)
BOOST_FUSION_ADAPT_STRUCT(web::SendInvitationResult, sent_list, rejected_list)
BOOST_FUSION_ADAPT_STRUCT(web::AdhocReference, created_date, expiration_date, meeting_url, subscription_id)
BOOST_FUSION_ADAPT_STRUCT(web::AdhocReferenceList, ad_hoc_references)
BOOST_FUSION_ADAPT_STRUCT(web::Rate::Attributes, bundle, softphone, max_storage_size)
BOOST_FUSION_ADAPT_STRUCT(web::Rate, id, description, recurrent_fee, price_per_unit, product, promotion, promotion_days,
                          recurrent_charge_type, country_id, currency_code, attributes, rates)
BOOST_FUSION_ADAPT_STRUCT(web::Rates, rates)
BOOST_FUSION_ADAPT_STRUCT(web::FileResource::Page, idx, name, image_url, thumbnail_url, image_url_internal)
BOOST_FUSION_ADAPT_STRUCT(web::FileResource::Media, audio, document, screen_sharing, video)
BOOST_FUSION_ADAPT_STRUCT(web::FileResource, id, created_at, description, resource_type, url, conversion_progress,
                          icon_type, size, conversion_error, duration, password, reference_number, name, pages,
                          thumbnail_url, preview_url, local_url, media)
BOOST_FUSION_ADAPT_STRUCT(web::FileResourceMeta, total)
BOOST_FUSION_ADAPT_STRUCT(web::FileResourceList, files, meta)
BOOST_FUSION_ADAPT_STRUCT(web::FileResourceDelete, retcode)
BOOST_FUSION_ADAPT_STRUCT(web::FileResourceUpdate, retcode)
