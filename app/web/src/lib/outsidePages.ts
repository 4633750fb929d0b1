// The outside pages the settings link to.
export const PAGES = {
  ollama: "https://ollama.com/download",
  anthropicKeys: "https://console.anthropic.com/settings/keys",
  claudeCode: "https://docs.anthropic.com/en/docs/claude-code",
  themes: "https://quillvane.app/docs/themes",
  dateCodes: "https://momentjs.com/docs/#/displaying/format/",
};
