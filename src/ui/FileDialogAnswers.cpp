/*
 * Carries picker answers between threads through a vector guarded by a mutex. The owner holds it
 * by shared_ptr and posters by weak_ptr, so an answer that arrives after the owner is gone is
 * dropped.
 */
#include "ui/FileDialogAnswers.h"

struct FileDialogAnswers::Poster::Slot
{
    std::mutex mutex;
    std::vector<Answer> answers;
};

void FileDialogAnswers::Poster::operator()(Kind kind, std::string path) const
{
    if (auto slot = m_Slot.lock())
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->answers.push_back(Answer{kind, std::move(path), std::string()});
    }
}

void FileDialogAnswers::Poster::Fail(Kind kind, std::string error) const
{
    if (auto slot = m_Slot.lock())
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->answers.push_back(Answer{kind, std::string(), std::move(error)});
    }
}

FileDialogAnswers::FileDialogAnswers() : m_Slot(std::make_shared<Poster::Slot>()) {}

FileDialogAnswers::Poster FileDialogAnswers::MakePoster() const
{
    Poster poster;
    poster.m_Slot = m_Slot;
    return poster;
}

std::vector<FileDialogAnswers::Answer> FileDialogAnswers::Take()
{
    std::lock_guard<std::mutex> lock(m_Slot->mutex);
    std::vector<Answer> answers;
    // The swap empties the slot and keeps the time under the lock short.
    answers.swap(m_Slot->answers);
    return answers;
}
