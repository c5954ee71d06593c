-- Counts the words of the node's Text input and finds the longest (Lua 5.1).
local words, longest = 0, ""
for word in string.gmatch(inputs.Text, "%a+") do
  words = Math.add(words, 1) -- the built-in MathAdd node, called as a function
  if #word > #longest then
    longest = word
  end
end

SessionState.set("longest_word", longest)
Logger.info("WordStats: " .. words .. " words, the longest is " .. longest)
outputs.Words = words
outputs.Longest = longest
