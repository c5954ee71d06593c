// Files that leave or enter the program through the platform's pickers: flow archives and the
// base-language catalogue for translators.
#include "main/VeskApp.h"

#include "core/AtomicFile.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

void VeskApp::TakeFileDialogAnswers()
{
    for (const FileDialogAnswers::Answer& answer : m_FileDialogAnswers.Take())
    {
        switch (answer.kind)
        {
        case FileDialogAnswers::Kind::LanguageFolder:
            if (answer.error.empty())
                ExportBaseLanguageFile(answer.path);
            else
                m_ApplicationSettingsWindow.ShowPickerError(answer.error);
            break;
        case FileDialogAnswers::Kind::ImportArchive:
            // The modal may have been closed while the picker was up.
            if (!m_ImportFlowDialog.IsShown())
                break;
            if (answer.error.empty())
                m_ImportFlowDialog.PreviewImport(answer.path);
            else
                m_ImportFlowDialog.ShowPickerError(answer.error);
            break;
        }
    }
}

void VeskApp::ExportFlow()
{
    if (!m_CurrentFlow)
        return;
    if (m_CurrentFlowId.empty())
    {
        Logger::Instance().Error("Flow export failed for " + m_CurrentFlow->name + ": the flow has no directory yet");
        return;
    }
    // Only the flow's directory is read, which no run changes: no need to wait for one.
    std::vector<std::string> environmentFiles =
        FlowArchive::EnvironmentFilesOf(m_CurrentFlow.get(), m_PathManager.m_FlowsDirectory);
    if (!environmentFiles.empty())
    {
        m_ExportFlowModal.Open(m_CurrentFlowId, std::move(environmentFiles));
        return;
    }
    WriteFlowArchive(false);
}

void VeskApp::WriteFlowArchive(bool includeEnvironment)
{
    Logger& logger = Logger::Instance();
    // Named after the flow's id: its name is free text and may not be a file name at all.
    const std::string archivePath = "exports/" + m_CurrentFlowId + ".vfs";
    if (m_FlowModified)
        logger.Warn("Flow " + m_CurrentFlowId + " has unsaved changes: the archive holds it as last saved");
    // Packed once no run holds the flow (a run writes its history into the flow's file); while one
    // does, the export waits for it like an edit and the window goes on.
    const bool now = m_NodeEditorView.Edit([this, archivePath, includeEnvironment](Flow& flow) {
        if (!m_FlowArchive.ExportFlow(&flow, m_PathManager.m_FlowsDirectory, archivePath, includeEnvironment))
            Logger::Instance().Error("Flow export failed for " + flow.name);
    });
    if (!now)
        logger.Info("A run holds flow " + m_CurrentFlowId + ": it will be exported when the run ends");
}

void VeskApp::OpenImportFileDialog()
{
    Logger& logger = Logger::Instance();
    if (!m_Window)
    {
        logger.Error("Cannot open import file dialog: window is null");
        return;
    }
    logger.Info("Opening file dialog for import flow");
    const FileDialogAnswers::Poster post = m_FileDialogAnswers.MakePoster();
    SDL_ClearError();
    Pickers().ShowOpenFile(m_Window, {{"Flow Files", "vfs"}, {"All Files", "*"}}, m_ImportFlowDialog.Path(),
                           [post](std::optional<std::string> path) {
                               // On the picker's thread: only log and hand the path over.
                               Logger& log = Logger::Instance();
                               if (!path)
                               {
                                   const char* error = SDL_GetError();
                                   if (error && *error)
                                   {
                                       log.Info(std::string("Import file dialog: cancelled or failed - ") + error);
                                       post.Fail(FileDialogAnswers::Kind::ImportArchive, error);
                                   }
                                   else
                                   {
                                       log.Info("Import file dialog: user cancelled");
                                   }
                                   return;
                               }
                               log.Info("Import file dialog: file selected: " + *path);
                               post(FileDialogAnswers::Kind::ImportArchive, std::move(*path));
                           });
    const char* error = SDL_GetError();
    if (error && *error)
    {
        logger.Error(std::string("SDL_ShowOpenFileDialog error: ") + error);
        SDL_ClearError();
    }
}

FlowImportResult VeskApp::ImportFlow(const std::string& path, const std::string& name, const std::string& id)
{
    Logger& logger = Logger::Instance();
    const std::string& flows = m_PathManager.m_FlowsDirectory;
    FlowImportResult result = !name.empty() && !id.empty() ? m_FlowArchive.ImportFlowAs(path, flows, name, id)
                                                           : m_FlowArchive.ImportFlow(path, flows);
    if (!result.success || result.flowName.empty())
    {
        logger.Error("Import flow failed");
        result.success = false;
        return result;
    }
    m_FlowListWindow.SetDirectory(flows);
    // Opened as the flow list opens a flow: unsaved changes of the open flow are asked about first.
    Command open;
    open.id = CommandId::OpenFlow;
    open.source = CommandSource::Dialog;
    open.target = id.empty() ? result.flowName : id;
    m_Commands.Post(std::move(open));
    logger.Info("Successfully imported and opened flow: " + result.flowName);
    return result;
}

void VeskApp::OpenExportLanguageFolderDialog()
{
    if (!m_Window)
    {
        Logger::Instance().Error("Cannot open export language folder dialog: window is null");
        return;
    }
    const FileDialogAnswers::Poster post = m_FileDialogAnswers.MakePoster();
    // A cancelled picker writes nothing and logs nothing.
    SDL_ClearError();
    Pickers().ShowOpenFolder(m_Window, "", [post](std::optional<std::string> folder) {
        if (folder)
            post(FileDialogAnswers::Kind::LanguageFolder, std::move(*folder));
        else if (const char* error = SDL_GetError(); error && *error)
            post.Fail(FileDialogAnswers::Kind::LanguageFolder, error);
    });
}

void VeskApp::ExportBaseLanguageFile(const std::string& folder)
{
    Logger& logger = Logger::Instance();
    const std::string text = LocalizationManager::Instance().BuildPoText("en_US");
    if (text.empty())
    {
        logger.Error("en_US language not found or no content available - cannot export base language file");
        return;
    }
    const std::string file = (fs::path(folder) / "en_US.po").string();
    try
    {
        // The folder is not created: the picker chose one that exists.
        std::error_code error;
        if (!fs::is_directory(folder, error))
        {
            logger.Error("Failed to create output file: " + file);
            return;
        }
        std::string reason;
        if (!WriteFileAtomically(file, text, &reason))
        {
            logger.Error("Failed to write to output file: " + file + " (" + reason + ")");
            return;
        }
        logger.Info("Successfully exported en_US.po to: " + file);
    }
    catch (const std::exception& e)
    {
        logger.Error(std::string("Error writing export file: ") + e.what());
    }
}
