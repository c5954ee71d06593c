#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Answers of the platform's file pickers on their way from the dialog thread to the UI thread.
// A picker's callback posts its answer at any time, even after the owner is gone; the UI thread
// takes what has arrived at the start of its next frame and does the work there, so neither SDL
// nor the open flow is touched from the dialog thread.
class FileDialogAnswers
{
public:
    enum class Kind
    {
        ImportArchive,  // the flow archive to preview for import
        LanguageFolder, // the folder to export the base-language catalogue into
    };
    struct Answer
    {
        Kind kind = Kind::ImportArchive;
        std::string path;
        // Why the picker failed, with no path; empty for a chosen path.
        std::string error;
    };

    // Posts from any thread; keeps nothing alive but the slot.
    class Poster
    {
    public:
        void operator()(Kind kind, std::string path) const;
        // The picker could not be shown or failed: the owner shows why, beside the path field.
        void Fail(Kind kind, std::string error) const;

    private:
        friend class FileDialogAnswers;
        struct Slot;
        std::weak_ptr<Slot> m_Slot;
    };

    FileDialogAnswers();
    Poster MakePoster() const;
    // What arrived since the last call, in order.
    std::vector<Answer> Take();

private:
    std::shared_ptr<Poster::Slot> m_Slot;
};
