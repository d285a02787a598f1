/*
 * Shows the GTK native file chooser for a page's request, and separately turns the URIs of a drop
 * into local paths. The chooser is asynchronous: runFileChooser configures it, shows it and
 * returns, and the rest happens in the response handler. That handler releases the dialog, while
 * the signal connection owns the heap copy of the answer and deletes it when the connection goes.
 * The URI conversion shares no state with the dialog.
 */
#include "FileDialog.h"

#include "DroppedFiles.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/Posix.h"

#include <glib.h>

#include <cstdlib>

namespace cvn::uikit {

void runFileChooser(GtkWindow* parent, const WebKitKit::Options::FileRequest& rq,
                    std::function<void(std::vector<std::string>)> answer) {
    // Any mode other than save and folder opens files; "open-multiple" differs from a plain open
    // only by the multiple selection set below.
    const GtkFileChooserAction action = rq.mode == "save"     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : rq.mode == "folder" ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(rq.caption.empty() ? nullptr : rq.caption.c_str(),
                                                                parent, action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, rq.mode == "open-multiple");
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // Names and pattern lists alternate: "Images|*.png;*.jpg|All|*" makes two filters. An empty
    // filter makes none, and a last name without patterns is ignored.
    cholders::GStrvPtr parts(g_strsplit(rq.filter.c_str(), "|", -1));
    for (int i = 0; parts.get()[i] && parts.get()[i + 1]; i += 2) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, parts.get()[i]);
        cholders::GStrvPtr patterns(g_strsplit(parts.get()[i + 1], ";", -1));
        for (int j = 0; patterns.get()[j]; ++j) {
            if (*patterns.get()[j]) gtk_file_filter_add_pattern(f, patterns.get()[j]);
        }
        // The new filter's reference is floating and the chooser takes it, so it is not released
        // here.
        gtk_file_chooser_add_filter(fc, f);
    }
    if (!rq.path.empty()) {
        if (g_file_test(rq.path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(fc, rq.path.c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // A file to save need not exist yet, so its path is given in two parts:
            // "/home/u/a.txt" becomes the folder "/home/u" and the suggested name "a.txt".
            cholders::GCharPtr base(g_path_get_basename(rq.path.c_str()));
            cholders::GCharPtr dir(g_path_get_dirname(rq.path.c_str()));
            if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir.get());
            gtk_file_chooser_set_current_name(fc, base.get());
        } else {
            gtk_file_chooser_set_filename(fc, rq.path.c_str());
        }
    }
    using Answer = std::function<void(std::vector<std::string>)>;
    // The dialog holds itself until its response, which lets it go.
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            cholders::GObjectPtr<GtkNativeDialog> self(dialog);
            std::vector<std::string> files;
            // On any other response the list stays empty, and the answer is still called.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* n = names; n; n = n->next) files.emplace_back(static_cast<char*>(n->data));
                g_slist_free_full(names, g_free);
            }
            // An exception must not unwind through the GLib frames that called this handler.
            try {
                (*static_cast<Answer*>(data))(std::move(files));
            } catch (...) {
                LOGS(Log::FLT, "[uikit] file dialog answer failed");
            }
        }),
        new Answer(std::move(answer)), +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::vector<std::string> localPathsOfUris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        gchar* rawHost = nullptr;
        GError* rawError = nullptr;
        cholders::GCharPtr path(g_filename_from_uri(uri.c_str(), &rawHost, &rawError));
        cholders::GCharPtr host(rawHost);
        cholders::GErrorPtr error(rawError);
        if (!path || error) continue;
        if (host && g_ascii_strcasecmp(host.get(), "localhost") != 0) continue;
        const std::string p = path.get();
        if (p.empty() || p[0] != '/') continue;
        // Only tests that the path exists. The path as dropped is what gets returned, so symbolic
        // links stay unresolved.
        cholders::MallocPtr<char> real(realpath(p.c_str(), nullptr));
        if (!real) continue;
        paths.push_back(p);
    }
    return paths;
}

}  // namespace cvn::uikit
