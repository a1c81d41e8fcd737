// The help page's fixed content: its four tabs and the articles of each, as
// they stand.

export type HelpTabId = "getting-started" | "features" | "troubleshooting" | "faq";

export interface HelpTab {
  id: HelpTabId;
  label: string;
  icon: string;
}

export interface HelpArticle {
  title: string;
  content: string;
  steps?: readonly string[];
}

export const HELP_TABS: readonly HelpTab[] = [
  { id: "getting-started", label: "Getting Started", icon: "🚀" },
  { id: "features", label: "Features", icon: "✨" },
  { id: "troubleshooting", label: "Troubleshooting", icon: "🔧" },
  { id: "faq", label: "FAQ", icon: "❓" },
];

export const FIRST_TAB: HelpTabId = "getting-started";

export const HELP_ARTICLES: Readonly<Record<HelpTabId, readonly HelpArticle[]>> = {
  "getting-started": [
    {
      title: "Welcome to The Quorvend Desktop",
      content:
        "The Quorvend Desktop is a powerful tool for comparing Figma designs with web captures. Get started by signing in with your Azure AD account.",
      steps: [
        "Sign in with your Azure AD credentials",
        "Navigate to the Figma Extractor tab",
        "Upload or select your Figma design",
        "Use Web Capture to capture your live website",
        "Compare layouts in the Layout Comparison tab",
      ],
    },
    {
      title: "First Time Setup",
      content: "Configure your workspace for optimal performance.",
      steps: [
        "Ensure you have access to Azure Blob Storage",
        "Configure your browser settings for web capture",
        "Set up your default comparison parameters",
      ],
    },
  ],
  features: [
    {
      title: "Figma Extractor",
      content: "Extract and manage your Figma design files for comparison.",
      steps: [
        "Upload Figma export images to Azure Blob Storage",
        "View and select designs from your container",
        "Download or share design files",
      ],
    },
    {
      title: "Web Capture",
      content: "Capture live screenshots of your web applications.",
      steps: [
        "Enter the URL of the page to capture",
        "Configure capture settings (viewport size, wait time)",
        "View captured screenshots in your gallery",
      ],
    },
    {
      title: "Layout Comparison",
      content: "Compare Figma designs with web captures to identify differences.",
      steps: [
        "Select an expected image (Figma)",
        "Select an actual image (Web Capture)",
        "Run the comparison analysis",
        "Review detailed difference reports",
      ],
    },
  ],
  troubleshooting: [
    {
      title: "Authentication Issues",
      content: "If you're having trouble signing in:",
      steps: [
        "Ensure you're using valid Azure AD credentials",
        "Check your network connection",
        "Clear browser cache and try again",
        "Contact your administrator if issues persist",
      ],
    },
    {
      title: "Azure Connection Problems",
      content: "If you can't connect to Azure Blob Storage:",
      steps: [
        "Verify your Azure credentials",
        "Check that you have proper permissions",
        "Ensure the storage account is accessible",
        "Try reconnecting from the dashboard",
      ],
    },
    {
      title: "Comparison Not Working",
      content: "If layout comparison fails:",
      steps: [
        "Ensure both images are selected",
        "Check that images are in supported formats (PNG, JPG)",
        "Verify your internet connection",
        "Try with smaller image files",
      ],
    },
  ],
  faq: [
    {
      title: "What file formats are supported?",
      content: "The application supports PNG and JPG image formats for both Figma exports and web captures.",
    },
    {
      title: "How accurate is the layout comparison?",
      content:
        "The comparison uses advanced algorithms to detect visual differences with configurable tolerance levels. Typical accuracy is 95%+ for pixel-perfect comparisons.",
    },
    {
      title: "Can I export comparison results?",
      content:
        "Yes, comparison results are automatically saved to Azure Blob Storage and can be downloaded as annotated images or JSON reports.",
    },
    {
      title: "Is my data secure?",
      content:
        "All data is stored in your Azure Blob Storage account using secure OAuth authentication. The application does not store any data on external servers.",
    },
    {
      title: "How do I update the application?",
      content:
        "Updates are automatically checked when you launch the application. You'll be notified when a new version is available.",
    },
  ],
};
