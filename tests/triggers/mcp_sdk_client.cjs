// Drives the MCP endpoint at the URL given first with the official TypeScript SDK's client over
// its Streamable HTTP transport: connect, list the tools, call trigger_workflow_by_id with each
// further argument as the workflow id, ping, close. Prints what it saw as one JSON object.
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

(async () => {
  const [url, ...workflowIds] = process.argv.slice(2);
  const client = new Client({ name: 'vesk-interop-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url));
  await client.connect(transport);
  const seen = {
    serverVersion: client.getServerVersion(),
    protocolVersion: transport.protocolVersion,
    tools: (await client.listTools()).tools,
    calls: {},
  };
  for (const id of workflowIds)
    seen.calls[id] = await client.callTool({ name: 'trigger_workflow_by_id', arguments: { workflow_id: id } });
  seen.ping = await client.ping();
  await client.close();
  process.stdout.write(JSON.stringify(seen));
})().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(1);
});
