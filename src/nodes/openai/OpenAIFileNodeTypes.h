/*
 * Declares five node types of the same shape. Definition describes a node's pins, and Prepare
 * either fills the request from the node's inputs or returns false with a reason in error. Sending
 * and the handling of the reply are shared through OpenAIRequestNodeType, so a type here holds no
 * state of its own.
 */
#pragma once

#include "nodes/openai/OpenAIRequestNodeType.h"

// The files of the OpenAI account: upload a file of the flow, list, look up, delete, and download
// one into a file of the flow.

class UploadFileNodeType : public BuiltinNode<UploadFileNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    // Only the upload and download types override this, since they work with a file of the flow;
    // the other three keep the base's answer.
    bool UsesFiles() const override { return true; }
};

class ListFilesNodeType : public BuiltinNode<ListFilesNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class RetrieveFileNodeType : public BuiltinNode<RetrieveFileNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class DeleteFileNodeType : public BuiltinNode<DeleteFileNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
};

class DownloadFileNodeType : public BuiltinNode<DownloadFileNodeType, OpenAIRequestNodeType>
{
public:
    static NodeDefinition Definition();

protected:
    bool Prepare(const NodeExecutionContext& context, OpenAIRequest& request, std::string& error) override;
    bool UsesFiles() const override { return true; }
};
