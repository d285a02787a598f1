# Initial cache of the local tree (tools/run --local: cmake -C cmake/LocalTree.cmake): the client's service addresses
# are those of corvana-local-service on this computer, on CVN_LOCAL_SERVICE_PORT, which must be given (-D) before
# this file so that a fresh tree derives its addresses from it. Only that tree reads this file; the release tree keeps its
# own settings and TLS rules.
set(CVN_LOCAL_SERVICE_PORT 47301 CACHE STRING "Port of the local service's REST interface and web configuration")
set(cvn_local "http://127.0.0.1:${CVN_LOCAL_SERVICE_PORT}")
set(CVN_SERVICES_BASE_URL "${cvn_local}/" CACHE STRING "Base URL of the service's REST interface" FORCE)
set(CVN_CHECK_CONFIG_SERVER "${cvn_local}" CACHE STRING "Configuration server named by the connection check" FORCE)
set(CVN_PROXY_PROBE_URL "${cvn_local}/" CACHE STRING "Service address whose proxy connections use" FORCE)
set(CVN_SERVICES_CLIENT_ID "corvana-local" CACHE STRING "Client id of the application at the REST interface" FORCE)
# Nothing leaves the computer: no analytics events, crash uploads or issue reports.
set(CVN_ANALYTICS_EVENTS_URL "" CACHE STRING "Base URL of the analytics event service" FORCE)
set(CVN_CRASH_UPLOAD_URL "" CACHE STRING "Where crash reports are posted; empty keeps them local" FORCE)
set(CVN_ISSUE_REPORT_URL "" CACHE STRING "Issue-report server base address" FORCE)
# A computer without a camera still sends a picture: the synthetic test camera is offered beside the machine's.
set(CVN_SYNTHETIC_CAMERA ON CACHE BOOL "Offer the synthetic test camera beside the machine's cameras" FORCE)
set(CVN_TESTS OFF CACHE BOOL "Build the unit tests" FORCE)
# Its clients reach the user's session bus (tray, notifications) but keep the local accounts' secrets out of the
# user's keyring.
set(CVN_SECRETS_IN_PROFILE_FILE ON CACHE BOOL "Keep secrets in the profile's owner-only file, never in the keyring"
    FORCE)
