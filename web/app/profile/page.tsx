import PageFrame from "@/components/page-frame";

export default function ProfilePage() {
  return (
    <PageFrame heading="Profile">
      <p className="text-gray-600 dark:text-gray-400">Please sign in to view your profile.</p>
    </PageFrame>
  );
}
